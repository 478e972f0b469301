/*
 * Scans the first bytes of an overlong line for the callback to answer under, without parsing the
 * line as JSON. One pass tracks nesting depth and whether the next string is a key, and strings
 * are jumped over whole, so braces and commas inside them do not count. Once the outermost
 * `callback` key is found, its value decides the result and the scan ends.
 */
#include "platform/shell/headless/line_callback.hpp"

#include <charconv>

namespace zuvo::platform::shell::headless {
namespace {

bool is_space(char character) {
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    return at;
}

// The index just past the string that opens at `at`, or npos if it does not end in the text.
std::size_t past_string(std::string_view text, std::size_t at) {
    for (std::size_t index = at + 1; index < text.size(); ++index) {
        if (text[index] == '\\') {
            // Skips the escaped character, so in `"a\"b"` the inner quote does not end the string.
            ++index;
        } else if (text[index] == '"') {
            return index + 1;
        }
    }
    return std::string_view::npos;
}

// An unsigned integer that ends before the text does, so that a cut number is not taken whole.
std::optional<CallbackId> unsigned_at(std::string_view text, std::size_t at) {
    CallbackId value = 0;
    const auto* begin = text.data() + at;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(begin, end, value);
    // A number that runs up to the end of the bytes is refused, since `12` might be the start of
    // `123`.
    if (error != std::errc() || next == begin || next == end || *begin == '-') {
        return std::nullopt;
    }
    const char after = *next;
    if (after != ',' && after != '}' && !is_space(after)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<CallbackId> callback_in_line_opening(std::string_view opening) {
    std::size_t at = skip_spaces(opening, 0);
    if (at >= opening.size() || opening[at] != '{') {
        return std::nullopt;
    }
    int depth = 0;
    // Whether the next string of the outermost object is a key.
    bool key_next = false;
    while (at < opening.size()) {
        const char character = opening[at];
        if (character == '"') {
            const std::size_t end = past_string(opening, at);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            if (depth == 1 && key_next) {
                // `end` is one past the closing quote, so both quotes come off: in
                // `{"callback":7}`, `at` is 1 and `end` is 11, which leaves 8 characters.
                const std::string_view key = opening.substr(at + 1, end - at - 2);
                const std::size_t colon = skip_spaces(opening, end);
                if (colon >= opening.size() || opening[colon] != ':') {
                    return std::nullopt;
                }
                if (key == "callback") {
                    return unsigned_at(opening, skip_spaces(opening, colon + 1));
                }
                key_next = false;
                at = colon + 1;
                continue;
            }
            at = end;
            continue;
        }
        if (character == '{' || character == '[') {
            ++depth;
            // Opening a nested object or array clears the flag; only a comma back at depth 1 sets
            // it again.
            key_next = depth == 1;
        } else if (character == '}' || character == ']') {
            --depth;
        } else if (character == ',' && depth == 1) {
            key_next = true;
        }
        ++at;
    }
    return std::nullopt;
}

}  // namespace zuvo::platform::shell::headless
