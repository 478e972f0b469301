#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay {

using crypto::Tag;

// Finders point into the caller's tag list and stay valid as long as it does; null means none.
const Tag* find_tag_named(std::span<const Tag> tags, std::string_view name);
const Tag* find_group_tag(std::span<const Tag> tags);

// The value of the tag at `index` when that tag is [name, value].
std::optional<std::string_view> find_tag_value(std::span<const Tag> tags, std::size_t index,
                                               std::string_view name);

// Every tag whose name is `name`, in event order.
std::vector<const Tag*> collect_tags_named(std::span<const Tag> tags, std::string_view name);

}  // namespace zuvo::app::relay
