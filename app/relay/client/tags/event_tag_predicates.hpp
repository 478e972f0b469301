#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay {

using crypto::Tag;

// Predicates over a tag list; an empty list satisfies each one that speaks of every tag. A tag
// too short for what a predicate reads never satisfies it.
bool tags_all_pubkey_refs(std::span<const Tag> tags);
bool channel_tags_valid(std::span<const Tag> tags);
bool tag_values_nonempty(std::span<const Tag> tags);
bool project_tags_valid(std::span<const Tag> tags);
bool assignment_tags_valid(std::span<const Tag> tags);
bool pubkey_tags_valid(std::span<const Tag> tags);
bool required_tags_once(std::span<const Tag> tags, std::span<const std::string_view> names);
bool has_repeated_tag_name(std::span<const Tag> tags);
bool any_tag_value_matches(std::span<const Tag> tags, std::string_view value);
bool find_conflicting_address_tag(std::span<const Tag> tags, std::string_view expected_name,
                                  std::uint16_t kind);

// Predicates over a collected list of tags.
bool tag_values_are_hex64(std::span<const Tag* const> tags);
bool kind_tags_allowed(std::span<const Tag* const> tags);
bool has_repeated_tag_value(std::span<const Tag* const> tags);

// Predicates over one tag.
bool is_group_tag(const Tag& tag);
bool is_event_reference_tag(const Tag& tag, std::string_view marker);

}  // namespace zuvo::app::relay
