#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::projects {

using crypto::Tag;

// The checks by which project events recognise references to repositories and projects. They
// keep nothing and point only into the caller's tags.

// Tags whose first string is exactly `name`.
std::size_t count_tags_named(std::span<const Tag> tags, std::string_view name);

struct SplitTags {
    // The tags whose first string is exactly "e", in event order.
    std::vector<const Tag*> event_tags;
    // Every other tag, in event order.
    std::vector<const Tag*> others;
};
SplitTags split_event_tags(std::span<const Tag> tags);

// The tags of an event in a project thread: exactly one ["e", root id, "", "root"]; at most 128
// others, each [name, value] with an allowed name and a value of at most 2048 bytes; at most one
// "a", a repository coordinate; every "p" and "prior" a public key.
bool validate_project_thread_tags(std::span<const Tag> tags, std::span<const std::string_view> allowed_names);

// A reference to a project record: empty content and exactly ["a", "30621:<key>:<id>"], ["k", "30621"].
bool is_project_coordinate_tags(const crypto::EventTemplate& event);

}  // namespace zuvo::app::relay::projects
