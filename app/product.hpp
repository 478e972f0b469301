#pragma once

#include <string_view>

namespace zuvo::app {

inline constexpr std::string_view product_name = "Zuvo";
inline constexpr std::string_view product_version = ZUVO_VERSION;
// The identifier of release builds; names of lock files and credential entries are built from it
// so that every build shares them.
inline constexpr std::string_view application_identifier = "com.zuvo.app.desktop";

}  // namespace zuvo::app
