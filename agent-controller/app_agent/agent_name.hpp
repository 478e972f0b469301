#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view agent_name_text = "Name the agent in one line";

// The name trimmed of white space at both ends: 1 to 256 bytes without control characters
// (below U+0020, or U+007F to U+009F).
std::expected<std::string, std::string> check_agent_name(std::string_view name);

}  // namespace zuvo::agent_controller::app_agent
