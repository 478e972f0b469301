#pragma once

#include <expected>
#include <span>
#include <string>

#include "agent-command/agent_session.hpp"

namespace zuvo::agent_command {

// `--launch command [arguments]`: opens the MCP session, puts `zuvo` (a link to this program)
// first on the command's PATH, hands it the session in ZUVO_AGENT_CONNECTION, runs it with this
// process's streams and answers its exit code. The launch folder goes once the command ends.
std::expected<int, std::string> run_agent_launch_mode(AgentSession& session,
                                                      std::span<const std::string> words);

}  // namespace zuvo::agent_command
