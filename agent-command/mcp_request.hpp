#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent-command/agent_session.hpp"

namespace zuvo::agent_command {

// The protocol version this program speaks, sent with every request once a session exists.
inline constexpr std::string_view mcp_protocol_version = "2025-06-18";

// Sends one JSON-RPC message (a notification has no id; a request always has id 1, as calls
// never overlap and the endpoint numbers requests itself) and answers the `result` of the
// answer, an empty object for an empty body, or the failure: the client's text, the JSON
// reader's, the compact text of an `error` member, or "Missing MCP result". A session id in a
// non-error answer is kept in the session's headers even when its body then fails.
std::expected<nlohmann::json, std::string> agent_mcp_request(AgentSession& session, std::string_view method,
                                                             nlohmann::json params, bool notification);

// The answer body's reading, once the session id is kept: the steps that turn a body into the
// call's outcome.
std::expected<nlohmann::json, std::string> mcp_answer_result(std::string_view body);

}  // namespace zuvo::agent_command
