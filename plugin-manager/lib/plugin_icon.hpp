#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::plugin_manager {

enum class IconKind { Png, Jpeg };

inline constexpr std::size_t icon_size_limit = 1'048'576;

// Checks an icon's bytes: at most 1 MiB, of the kind's format, decoded in full under a 4096-pixel
// side limit and a 16 MiB allocation budget, and at most 1,048,576 pixels. No icon passes.
std::expected<void, std::string> validate_plugin_icon(const std::optional<std::string>& bytes, IconKind kind);

}  // namespace zuvo::plugin_manager
