/*
 * Builds the failure texts of the readers out of small phrases. The describe functions turn a
 * refused value into words, invalid_type and invalid_value set such words beside what was
 * expected, and the unknown-name functions list the allowed names through join_names. No state is
 * kept between calls; each function returns a new string that the caller owns.
 */
#include "core/json/messages.hpp"

#include <charconv>

#include "core/json/number_text.hpp"
#include "core/text/unicode_properties.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::json {

namespace {

// Copies the value byte for byte, without the escaping that describe_string does.
std::string in_backquotes(std::string_view word, std::string_view value) {
    std::string text(word);
    text.append(" `");
    text.append(value);
    text.push_back('`');
    return text;
}

template <class Integer>
std::string decimal(Integer value) {
    // Large enough for both 64-bit types: the longest texts, 18446744073709551615 and
    // -9223372036854775808, take 20 characters each. That is why the error code of to_chars is not
    // looked at.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace

std::string describe_unsigned(std::uint64_t value) {
    return in_backquotes("integer", decimal(value));
}

std::string describe_signed(std::int64_t value) {
    return in_backquotes("integer", decimal(value));
}

std::string describe_float(double value) {
    return in_backquotes("floating point", describe_double(value));
}

// Walks the text by code point rather than by byte, so that a multi-byte character is either kept
// whole or escaped as one unit.
std::string describe_string(std::string_view text) {
    std::string found = "string \"";
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        const text::CodePoint point = text::next_code_point(at, end);
        // Taken before the position moves on, because an unescaped character is appended from
        // these source bytes.
        const std::string_view bytes(at, point.length);
        at += point.length;
        // Each continue goes on with the while loop, so a character handled here skips both the
        // escape test and the plain copy below.
        switch (point.value) {
            case U'"':
                found.append("\\\"");
                continue;
            case U'\\':
                found.append("\\\\");
                continue;
            case U'\n':
                found.append("\\n");
                continue;
            case U'\r':
                found.append("\\r");
                continue;
            case U'\t':
                found.append("\\t");
                continue;
            case U'\0':
                found.append("\\0");
                continue;
            default:
                break;
        }
        if (text::is_shown_escaped(point.value)) {
            found.append("\\u{");
            // A 32-bit value has at most 8 hexadecimal digits, so the buffer cannot overflow.
            char digits[8];
            const auto digits_end =
                std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(point.value), 16)
                    .ptr;
            found.append(digits, digits_end);
            found.push_back('}');
            continue;
        }
        found.append(bytes);
    }
    found.push_back('"');
    return found;
}

std::string describe_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return in_backquotes("boolean", value.get<bool>() ? "true" : "false");
        // Unsigned and signed integers are separate kinds in the library. A value above 2^63-1 has
        // to be fetched as unsigned, or it would show as a negative number.
        case nlohmann::json::value_t::number_unsigned:
            return describe_unsigned(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return describe_signed(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_float:
            return describe_float(value.get<double>());
        case nlohmann::json::value_t::string:
            // Borrows the stored string by reference, which saves a copy of a possibly long text.
            return describe_string(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
            return "byte array";
        // A discarded value has no words of its own and leaves the switch for the final return,
        // showing as "null".
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "null";
}

// An empty list gives an empty text, so callers word that case themselves. Three or more names are
// separated by commas alone, with no "or" before the last.
std::string join_names(std::span<const std::string_view> names) {
    std::string text;
    if (names.size() > 2) {
        text.append("one of ");
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) {
            text.append(names.size() == 2 ? " or " : ", ");
        }
        text.push_back('`');
        text.append(names[index]);
        text.push_back('`');
    }
    return text;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    std::string text = "invalid type: ";
    text.append(found);
    text.append(", expected ");
    text.append(expected);
    return text;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    std::string text = "invalid value: ";
    text.append(found);
    text.append(", expected ");
    text.append(expected);
    return text;
}

std::string missing_field(std::string_view key) {
    return in_backquotes("missing field", key);
}

std::string duplicate_field(std::string_view key) {
    return in_backquotes("duplicate field", key);
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
    std::string text = in_backquotes("unknown field", key);
    // Without this early return the text would end in "expected" with no names after it.
    if (keys.empty()) {
        text.append(", there are no fields");
        return text;
    }
    text.append(", expected ");
    text.append(join_names(keys));
    return text;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string text = in_backquotes("unknown variant", name);
    if (names.empty()) {
        text.append(", there are no variants");
        return text;
    }
    text.append(", expected ");
    text.append(join_names(names));
    return text;
}

// An empty enclosing name selects the plain form; otherwise the name is qualified, as in
// Request::Read.
std::string record_label(std::string_view enclosing, std::string_view name) {
    std::string label = enclosing.empty() ? "struct " : "struct variant ";
    if (!enclosing.empty()) {
        label.append(enclosing);
        label.append("::");
    }
    label.append(name);
    return label;
}

std::string too_short(std::size_t position, std::string_view label, std::size_t fields) {
    std::string text = "invalid length " + decimal(position) + ", expected ";
    text.append(label);
    // Only exactly one field takes the singular; zero gives "0 elements".
    text.append(" with " + decimal(fields) + (fields == 1 ? " element" : " elements"));
    return text;
}

}  // namespace zuvo::json
