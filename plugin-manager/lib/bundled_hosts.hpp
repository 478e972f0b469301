#pragma once

#include <string_view>

// The public hosts that built-in pages reach, kept in one place.
namespace zuvo::plugin_manager {

inline constexpr std::string_view github_host_name = "github.com";
inline constexpr std::string_view claude_download_origin = "https://downloads.claude.ai";
inline constexpr std::string_view openai_release_origin = "https://releases.openai.com";

}  // namespace zuvo::plugin_manager
