/*
 * Judges event tags by name, length and the form of their value. A tag is a list of strings with
 * its name at index 0 and its value at index 1, so the helpers check the size before they index.
 * The public predicates apply those helpers to a whole list, to pointers collected by name, or to
 * one tag. The pointer versions dereference each entry they visit, so the list must hold no null,
 * and they do not check the names again.
 */
#include "app/relay/client/tags/event_tag_predicates.hpp"

#include <algorithm>
#include <set>

#include "app/relay/client/tags/tag_value_forms.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::relay {

namespace {

// The subject limit counts Unicode scalars; the other two count bytes.
constexpr std::size_t subject_character_limit = 256;
constexpr std::size_t project_value_limit = 64;
constexpr std::size_t group_value_limit = 128;

bool is_named(const Tag& tag, std::string_view name) {
    return !tag.empty() && tag[0] == name;
}

bool has_value(const Tag& tag) {
    return tag.size() >= 2;
}

bool is_pair(const Tag& tag, std::string_view name) {
    return tag.size() == 2 && tag[0] == name;
}

bool value_is_hex_key(const Tag& tag) {
    return has_value(tag) && is_lowercase_hex_key(tag[1]);
}

// The name picks the rule for the value, and names without a rule of their own need 1 to 64 bytes.
// Elements after the value are not looked at.
bool is_valid_project_tag(const Tag& tag) {
    if (!has_value(tag)) {
        return false;
    }
    const std::string& value = tag[1];
    if (tag[0] == "p") {
        return is_lowercase_hex_key(value);
    }
    if (tag[0] == "a") {
        return is_repository_coordinate(value);
    }
    if (tag[0] == "subject") {
        const std::size_t characters = text::scalar_count(value);
        return characters >= 1 && characters <= subject_character_limit;
    }
    return !value.empty() && value.size() <= project_value_limit;
}

bool is_valid_channel_tag(const Tag& tag) {
    if (!has_value(tag) || tag[1].empty()) {
        return false;
    }
    // This comes before the length check, so an "a" tag may carry more elements, such as a relay
    // URL, while other tags must be exact pairs.
    if (tag[0] == "a") {
        return is_repository_coordinate(tag[1]);
    }
    if (tag.size() != 2) {
        return false;
    }
    return tag[0] != "d" || tag[1].size() <= identifier_limit;
}

bool is_group_value_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool tags_all_pubkey_refs(std::span<const Tag> tags) {
    return std::ranges::all_of(
        tags, [](const Tag& tag) { return is_pair(tag, "p") && is_lowercase_hex_key(tag[1]); });
}

bool channel_tags_valid(std::span<const Tag> tags) {
    return std::ranges::all_of(tags, is_valid_channel_tag);
}

bool tag_values_nonempty(std::span<const Tag> tags) {
    return std::ranges::all_of(tags, [](const Tag& tag) { return has_value(tag) && !tag[1].empty(); });
}

bool project_tags_valid(std::span<const Tag> tags) {
    return std::ranges::all_of(tags, is_valid_project_tag);
}

bool assignment_tags_valid(std::span<const Tag> tags) {
    return std::ranges::all_of(tags, [](const Tag& tag) {
        // Tags with other names pass unjudged; a "t" tag without a value fails.
        return !is_named(tag, "t") ||
               (has_value(tag) && (tag[1] == "assignment" || tag[1] == "unassignment"));
    });
}

bool pubkey_tags_valid(std::span<const Tag> tags) {
    return std::ranges::all_of(tags, [](const Tag& tag) {
        return !(is_named(tag, "p") || is_named(tag, "prior")) || value_is_hex_key(tag);
    });
}

// Counts by name alone, so a tag without a value still counts. An empty list of names gives true.
bool required_tags_once(std::span<const Tag> tags, std::span<const std::string_view> names) {
    return std::ranges::all_of(names, [&](std::string_view name) {
        return std::ranges::count_if(tags, [&](const Tag& tag) { return is_named(tag, name); }) == 1;
    });
}

bool has_repeated_tag_name(std::span<const Tag> tags) {
    std::set<std::string_view> seen;
    for (const Tag& tag : tags) {
        // The insert reports false when the name is already in the set. The views in the set point
        // into the tags, which outlive it.
        if (!tag.empty() && !seen.insert(tag[0]).second) {
            return true;
        }
    }
    return false;
}

bool any_tag_value_matches(std::span<const Tag> tags, std::string_view value) {
    return std::ranges::any_of(tags, [&](const Tag& tag) { return has_value(tag) && tag[1] == value; });
}

// True means a conflict. With expected_name "d" an "a" tag conflicts and a "d" tag does not; with
// a name that is neither, both conflict. An "expected-revision" tag conflicts for every kind but
// 30620.
bool find_conflicting_address_tag(std::span<const Tag> tags, std::string_view expected_name,
                                  std::uint16_t kind) {
    return std::ranges::any_of(tags, [&](const Tag& tag) {
        if (tag.empty()) {
            return false;
        }
        const std::string& name = tag[0];
        if ((name == "a" || name == "d") && name != expected_name) {
            return true;
        }
        return name == "expected-revision" && kind != 30620;
    });
}

bool tag_values_are_hex64(std::span<const Tag* const> tags) {
    return std::ranges::all_of(tags, [](const Tag* tag) { return value_is_hex_key(*tag); });
}

bool kind_tags_allowed(std::span<const Tag* const> tags) {
    return std::ranges::all_of(tags, [](const Tag* tag) {
        // The values are compared as text, so "07" is not taken for "7".
        return has_value(*tag) && ((*tag)[1] == "7" || (*tag)[1] == "9" || (*tag)[1] == "40002");
    });
}

bool has_repeated_tag_value(std::span<const Tag* const> tags) {
    std::set<std::string_view> seen;
    for (const Tag* tag : tags) {
        // Tags without a value are skipped, so two of them do not count as a repeat.
        if (has_value(*tag) && !seen.insert((*tag)[1]).second) {
            return true;
        }
    }
    return false;
}

bool is_group_tag(const Tag& tag) {
    // The pair check must come first, because it makes reading tag[1] valid.
    return is_pair(tag, "h") && !tag[1].empty() && tag[1].size() <= group_value_limit &&
           std::ranges::all_of(tag[1], is_group_value_byte);
}

bool is_event_reference_tag(const Tag& tag, std::string_view marker) {
    // The third element must be present but empty; a relay URL in that place makes the tag fail.
    return tag.size() == 4 && tag[0] == "e" && is_lowercase_hex_key(tag[1]) && tag[2].empty() &&
           tag[3] == marker;
}

}  // namespace zuvo::app::relay
