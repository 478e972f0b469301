#pragma once

#include <string_view>

namespace zuvo::app::context {

inline constexpr std::string_view product_name = "Zuvo";
// The project version the build was configured with, as text and in parts.
inline constexpr std::string_view product_version = ZUVO_VERSION;
inline constexpr unsigned product_version_major = ZUVO_VERSION_MAJOR;
inline constexpr unsigned product_version_minor = ZUVO_VERSION_MINOR;
inline constexpr unsigned product_version_patch = ZUVO_VERSION_PATCH;

}  // namespace zuvo::app::context
