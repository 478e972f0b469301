#pragma once

#include <expected>
#include <string>
#include <vector>

#include "agent-command/agent_session.hpp"
#include "core/agent_connection/agent_connection.hpp"

// The connection record a launched command receives: the endpoint and every header of the
// session as it stands, the MCP session's own headers included.
namespace zuvo::agent_command {

// The session's headers in their order, names in lower case; "failed to convert header to a
// str" at the first value with a byte other than tab or visible ASCII.
std::expected<std::vector<agent_connection::Header>, std::string> session_headers_to_list(
    const SessionHeaders& headers);

// The record's compact JSON text, its URL as the parser writes it.
std::expected<std::string, std::string> connection_to_json(const AgentSession& session);

}  // namespace zuvo::agent_command
