#pragma once

#include <expected>
#include <span>
#include <string>

#include "agent-command/agent_session.hpp"

namespace zuvo::agent_command {

// `zuvo tools` and `zuvo <tool> ...` inside a launched command, in the session launch mode
// opened: lists the tools as one line of JSON, or calls one and prints each text of its answer on
// a line. Answers 1 when the tool reports an error, else 0; nothing is printed on a failure.
std::expected<int, std::string> run_agent_tool_mode(AgentSession& session,
                                                    std::span<const std::string> words);

}  // namespace zuvo::agent_command
