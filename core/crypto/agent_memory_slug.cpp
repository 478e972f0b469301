/*
 * Decides which memory slugs are well formed and derives the keyed address of an entry. The two
 * functions are independent: `agent_memory_d_tag` does not check its slug, so a caller that needs
 * a valid one asks `is_memory_slug` first.
 */
#include "core/crypto/agent_memory_slug.hpp"

#include <algorithm>

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"

namespace zuvo::crypto {
namespace {

constexpr std::string_view profile_slug = "core";
constexpr std::string_view entry_prefix = "mem/";
constexpr std::size_t longest_slug = 255;
constexpr std::size_t longest_segment = 64;
// The digest's domain, with the zero byte that ends it.
constexpr std::string_view d_tag_domain{"agent-memory/v1/d-tag\0", 22};

bool is_segment_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool is_segment_character(char c) {
    return is_segment_start(c) || c == '_' || c == '-';
}

bool is_segment(std::string_view segment) {
    return !segment.empty() && segment.size() <= longest_segment && is_segment_start(segment.front()) &&
           std::ranges::all_of(segment, is_segment_character);
}

}  // namespace

bool is_memory_slug(std::string_view slug) {
    if (slug == profile_slug) {
        return true;
    }
    // The length limit counts the prefix as well.
    if (slug.size() > longest_slug || !slug.starts_with(entry_prefix)) {
        return false;
    }
    std::string_view rest = slug.substr(entry_prefix.size());
    while (true) {
        const std::size_t slash = rest.find('/');
        // Without a slash, `substr` takes all that is left. "mem/a/" passes "a", then fails on the
        // empty rest, just as "mem/" fails at once.
        if (!is_segment(rest.substr(0, slash))) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(slash + 1);
    }
}

std::string agent_memory_d_tag(std::span<const std::uint8_t, 32> conversation_key, std::string_view slug) {
    // The domain's explicit length of 22 keeps its zero byte: 21 characters and the terminator.
    std::string message(d_tag_domain);
    message.append(slug);
    return text::hex_encode(crypto::hmac_sha256(
        conversation_key, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size())));
}

}  // namespace zuvo::crypto
