/*
 * Holds the product's name and version; the build must define `ZUVO_VERSION` as a string.
 */
#pragma once

#include <string_view>

namespace zuvo::app {

inline constexpr std::string_view product_name = "Zuvo";
inline constexpr std::string_view product_version = ZUVO_VERSION;

}  // namespace zuvo::app
