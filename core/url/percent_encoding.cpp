/*
 * Decides which bytes of a URL component are written as %XX, encodes text by that choice and turns
 * such escapes back into bytes. The sets nest: fragment and query extend the control set, path
 * extends query and userinfo extends path, so a byte added to an inner set is also encoded by
 * those built on it. Decoding consults no set.
 */
#include "core/url/percent_encoding.hpp"

#include "core/text/hex.hpp"
#include "core/text/percent_encoding.hpp"

namespace zuvo::url {

namespace {

bool is_in_c0_control_set(unsigned char byte) {
    return byte < 0x20 || byte > 0x7E;
}

bool is_in_fragment_set(unsigned char byte) {
    return is_in_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '<' || byte == '>' ||
           byte == '`';
}

bool is_in_query_set(unsigned char byte) {
    return is_in_c0_control_set(byte) || byte == ' ' || byte == '"' || byte == '#' || byte == '<' ||
           byte == '>';
}

bool is_in_path_set(unsigned char byte) {
    return is_in_query_set(byte) || byte == '?' || byte == '^' || byte == '`' || byte == '{' || byte == '}';
}

bool is_in_userinfo_set(unsigned char byte) {
    // The range from '[' to '^' takes in the backslash and ']' as well; '^' is already in the path
    // set.
    return is_in_path_set(byte) || byte == '/' || byte == ':' || byte == ';' || byte == '=' || byte == '@' ||
           (byte >= '[' && byte <= '^') || byte == '|';
}

}  // namespace

bool is_in_encode_set(unsigned char byte, EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return is_in_c0_control_set(byte);
        case EncodeSet::Fragment:
            return is_in_fragment_set(byte);
        case EncodeSet::Query:
            return is_in_query_set(byte);
        case EncodeSet::SpecialQuery:
            return is_in_query_set(byte) || byte == '\'';
        case EncodeSet::Path:
            return is_in_path_set(byte);
        case EncodeSet::Userinfo:
            return is_in_userinfo_set(byte);
    }
    // Reached only for a value outside the enumerators, where encoding is the answer for any byte.
    return true;
}

void append_percent_encoded(std::string& output, std::string_view input, EncodeSet set) {
    // The predicate tells the encoder which bytes may stay as they are, hence the negation.
    output += text::percent_encode(input, [set](unsigned char byte) { return !is_in_encode_set(byte, set); });
}

std::string percent_decode(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    for (std::size_t index = 0; index < input.size(); ++index) {
        // Two bytes must follow the '%': in "%41" index + 2 is 2, below the size 3, while "%4" is
        // copied as it stands.
        if (input[index] == '%' && index + 2 < input.size()) {
            const int high = text::hex_digit_value(input[index + 1]);
            const int low = text::hex_digit_value(input[index + 2]);
            // A malformed escape loses nothing: only its '%' is copied and reading resumes at the
            // next byte, so "%%41" gives "%A".
            if (high >= 0 && low >= 0) {
                output.push_back(static_cast<char>(high * 16 + low));
                // Decoded bytes are not read again, so "%2541" gives "%41" and not "A".
                index += 2;
                continue;
            }
        }
        output.push_back(input[index]);
    }
    return output;
}

}  // namespace zuvo::url
