/*
 * Shared tag checks for events that refer to repositories, projects or a thread's root. The thread
 * check splits the tags into "e" and the rest, settles the single root reference, and then narrows
 * the rest by number, shape and address. Its steps are ordered so that later ones can index tags
 * whose shape earlier ones proved.
 */
#include "app/relay/projects/project_reference_checks.hpp"

#include <algorithm>

#include "app/relay/client/tags/event_tag_predicates.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"

namespace zuvo::app::relay::projects {
namespace {

// Counted without the root reference, so a thread event may have 129 tags in all.
constexpr std::size_t further_thread_tag_limit = 128;
constexpr std::size_t thread_value_limit = 2048;

// An empty tag has no name and matches nothing, so counting and splitting accept tags of any
// length.
bool is_named(const Tag& tag, std::string_view name) {
    return !tag.empty() && tag[0] == name;
}

bool is_allowed_thread_tag(const Tag& tag, std::span<const std::string_view> allowed_names) {
    return tag.size() == 2 && std::ranges::find(allowed_names, tag[0]) != allowed_names.end() &&
           tag[1].size() <= thread_value_limit;
}

}  // namespace

std::size_t count_tags_named(std::span<const Tag> tags, std::string_view name) {
    return static_cast<std::size_t>(
        std::ranges::count_if(tags, [&](const Tag& tag) { return is_named(tag, name); }));
}

SplitTags split_event_tags(std::span<const Tag> tags) {
    SplitTags split;
    // Stores addresses of the caller's elements, so the tag list must not be changed or freed
    // while the split is in use.
    for (const Tag& tag : tags) {
        (is_named(tag, "e") ? split.event_tags : split.others).push_back(&tag);
    }
    return split;
}

bool validate_project_thread_tags(std::span<const Tag> tags,
                                  std::span<const std::string_view> allowed_names) {
    const SplitTags split = split_event_tags(tags);
    if (split.event_tags.size() != 1 || !is_event_reference_tag(*split.event_tags.front(), "root")) {
        return false;
    }
    if (split.others.size() > further_thread_tag_limit) {
        return false;
    }
    if (!std::ranges::all_of(split.others,
                             [&](const Tag* tag) { return is_allowed_thread_tag(*tag, allowed_names); })) {
        return false;
    }
    std::size_t address_tags = 0;
    // The first "a" raises the count to 1 and goes on to the coordinate check; a second raises it
    // to 2 and is refused at once. Both indexes exist because every tag here has exactly two
    // strings by now.
    for (const Tag* tag : split.others) {
        if ((*tag)[0] == "a" && (++address_tags > 1 || !is_repository_coordinate((*tag)[1]))) {
            return false;
        }
    }
    return pubkey_tags_valid(tags);
}

bool is_project_coordinate_tags(const crypto::EventTemplate& event) {
    if (!event.content.empty() || event.tags.size() != 2) {
        return false;
    }
    const Tag& address = event.tags[0];
    const Tag& kind = event.tags[1];
    // The order is fixed: the same two tags with "k" first are refused.
    return address.size() == 2 && address[0] == "a" && is_address_coordinate(address[1], "30621") &&
           kind == Tag{"k", "30621"};
}

}  // namespace zuvo::app::relay::projects
