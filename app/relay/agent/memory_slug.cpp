/*
 * Decides which slugs are valid, derives a keyed tag from a slug, and narrows a list of entries to
 * one slug. The three functions share no state, and the tag function does not check the slug it is
 * given.
 */
#include "app/relay/agent/memory_slug.hpp"

#include <algorithm>

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::relay::agent {
namespace {

constexpr std::string_view profile_slug = "core";
constexpr std::string_view entry_prefix = "mem/";
constexpr std::size_t longest_slug = 255;
constexpr std::size_t longest_segment = 64;

bool is_segment_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool is_segment_character(char c) {
    return is_segment_start(c) || c == '_' || c == '-';
}

// The emptiness test must come first, because front() on an empty view is undefined.
bool is_segment(std::string_view segment) {
    return !segment.empty() && segment.size() <= longest_segment && is_segment_start(segment.front()) &&
           std::ranges::all_of(segment, is_segment_character);
}

}  // namespace

bool is_memory_slug(std::string_view slug) {
    if (slug == profile_slug) {
        return true;
    }
    // The limit counts the prefix too, so "mem/" leaves 251 characters for the segments.
    if (slug.size() > longest_slug || !slug.starts_with(entry_prefix)) {
        return false;
    }
    std::string_view rest = slug.substr(entry_prefix.size());
    while (true) {
        const std::size_t slash = rest.find('/');
        // Without a slash the whole rest is the last segment. "mem/a/" passes "a", then fails on
        // the empty rest.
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
    std::string message = "agent-memory/v1/d-tag";
    // The zero byte divides the label from the slug and has to be pushed separately, as the
    // literal stops before it.
    message.push_back('\0');
    message.append(slug);
    return text::hex_encode(crypto::hmac_sha256(
        conversation_key, std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size())));
}

void memory_entries_keep_slug(nlohmann::json& entries, std::string_view slug) {
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& entry : entries) {
        const auto found = entry.is_object() ? entry.find("slug") : entry.end();
        if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == slug) {
            // Entries are moved out in their order, and the emptied array is replaced below.
            kept.push_back(std::move(entry));
        }
    }
    entries = std::move(kept);
}

}  // namespace zuvo::app::relay::agent
