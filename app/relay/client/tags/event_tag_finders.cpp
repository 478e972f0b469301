/*
 * Looks tags up by their first element, scanning in event order. Results are pointers or views
 * into the caller's tags, not copies, and an empty tag matches no name.
 */
#include "app/relay/client/tags/event_tag_finders.hpp"

namespace zuvo::app::relay {

namespace {

bool has_name(const Tag& tag, std::string_view name) {
    return !tag.empty() && tag[0] == name;
}

}  // namespace

const Tag* find_tag_named(std::span<const Tag> tags, std::string_view name) {
    for (const Tag& tag : tags) {
        if (has_name(tag, name)) {
            return &tag;
        }
    }
    return nullptr;
}

const Tag* find_group_tag(std::span<const Tag> tags) {
    return find_tag_named(tags, "h");
}

std::optional<std::string_view> find_tag_value(std::span<const Tag> tags, std::size_t index,
                                               std::string_view name) {
    if (index >= tags.size()) {
        return std::nullopt;
    }
    const Tag& tag = tags[index];
    // The tag must have exactly two elements: {"p", "second", "extra"} gives nothing here,
    // although find_tag_named would accept it, since that one looks at the name alone.
    if (tag.size() != 2 || tag[0] != name) {
        return std::nullopt;
    }
    return tag[1];
}

std::vector<const Tag*> collect_tags_named(std::span<const Tag> tags, std::string_view name) {
    std::vector<const Tag*> collected;
    for (const Tag& tag : tags) {
        if (has_name(tag, name)) {
            collected.push_back(&tag);
        }
    }
    return collected;
}

}  // namespace zuvo::app::relay
