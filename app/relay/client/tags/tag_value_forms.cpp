/*
 * Checks the text form of tag values byte by byte: hex keys, event addresses and slugs. The
 * address check builds on the key check, and the repository check is the address check with its
 * kind fixed.
 */
#include "app/relay/client/tags/tag_value_forms.hpp"

#include <algorithm>
#include <array>

#include "core/text/hex.hpp"

namespace zuvo::app::relay {

namespace {

constexpr std::size_t hex_key_length = 64;
constexpr std::size_t slug_limit = 64;
constexpr std::array<std::string_view, 5> reserved_slugs = {"dm", "forum", "stream", "system", "workflow"};

}  // namespace

bool is_lowercase_hex_key(std::string_view text) {
    return text::is_lower_hex(text, hex_key_length);
}

bool is_address_coordinate(std::string_view text, std::string_view kind) {
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos) {
        return false;
    }
    const std::size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    const std::string_view identifier = text.substr(second + 1);
    // For kind "30617" and a valid key the colons stand at 5 and 70, and 70 - 5 - 1 gives the 64
    // characters of the key.
    return text.substr(0, first) == kind &&
           is_lowercase_hex_key(text.substr(first + 1, second - first - 1)) && !identifier.empty() &&
           identifier.size() <= identifier_limit;
}

bool is_repository_coordinate(std::string_view text) {
    return is_address_coordinate(text, "30617");
}

bool is_slug_text(std::string_view text) {
    if (text.empty() || text.size() > slug_limit) {
        return false;
    }
    const bool allowed_bytes = std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    });
    // Reserved words are matched whole, so "dm" is refused and "dms" passes.
    return allowed_bytes && std::ranges::find(reserved_slugs, text) == reserved_slugs.end();
}

}  // namespace zuvo::app::relay
