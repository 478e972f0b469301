/*
 * Writes and reads application/x-www-form-urlencoded text. Writing goes through one appending
 * function, which lets a whole list of pairs be built in a single reserved string. Reading splits
 * the text first and decodes each name and value afterwards, so an escaped "%26" or "%3D" stays
 * part of its value and separates nothing.
 */
#include "core/url/form_urlencoded.hpp"

#include <algorithm>

#include "core/url/percent_encoding.hpp"

namespace zuvo::url {
namespace {

bool is_kept(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

}  // namespace

std::string form_urlencode(std::string_view value) {
    std::string encoded;
    encoded.reserve(value.size());
    append_form_urlencoded(encoded, value);
    return encoded;
}

void append_form_urlencoded(std::string& encoded, std::string_view value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char byte : value) {
        const auto code = static_cast<unsigned char>(byte);
        if (is_kept(code)) {
            encoded.push_back(byte);
        } else if (code == ' ') {
            encoded.push_back('+');
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[code >> 4]);
            encoded.push_back(digits[code & 0x0F]);
        }
    }
}

std::string form_urlencode_pairs(const FormPairs& pairs) {
    std::size_t longest = 0;
    for (const auto& [name, value] : pairs) {
        // The worst case is three bytes for each byte, plus "=" and "&": the pair "a b" and "c"
        // reserves 3 * 4 + 2 = 14 and uses 5.
        longest += 3 * (name.size() + value.size()) + 2;
    }
    std::string encoded;
    encoded.reserve(longest);
    for (const auto& [name, value] : pairs) {
        // Even an empty name and value leave "=" behind, so the text is empty only before the
        // first pair.
        if (!encoded.empty()) {
            encoded.push_back('&');
        }
        append_form_urlencoded(encoded, name);
        encoded.push_back('=');
        append_form_urlencoded(encoded, value);
    }
    return encoded;
}

std::string form_urldecode(std::string_view text) {
    std::string spaced(text);
    // This must come before the percent-decoding, or an escaped plus would become a space too:
    // "a%2Bb+c" reads as "a+b c".
    std::ranges::replace(spaced, '+', ' ');
    return percent_decode(spaced);
}

std::vector<std::pair<std::string, std::string>> form_urldecode_pairs(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('&'), text.size());
        const std::string_view piece = text.substr(0, end);
        // The last piece has no "&" after it, and end + 1 would then pass the size, which
        // remove_prefix does not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (piece.empty()) {
            continue;
        }
        // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
        const auto equals = std::ranges::find(piece, '=');
        const std::string_view name(piece.begin(), equals);
        const std::string_view value =
            equals == piece.end() ? std::string_view() : std::string_view(equals + 1, piece.end());
        pairs.emplace_back(form_urldecode(name), form_urldecode(value));
    }
    return pairs;
}

}  // namespace zuvo::url
