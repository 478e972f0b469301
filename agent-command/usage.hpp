/*
 * Holds the usage line for starting `zuvo-agent-command` with `--launch`.
 */
#pragma once

#include <string_view>

namespace zuvo::agent_command {

inline constexpr std::string_view usage_text =
    "usage: zuvo-agent-command --launch <command> [arguments...]\n";

}  // namespace zuvo::agent_command
