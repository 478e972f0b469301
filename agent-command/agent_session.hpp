#pragma once

#include "agent-command/session_headers.hpp"
#include "core/url/url.hpp"
#include "platform/net/loopback_http_client.hpp"

namespace zuvo::agent_command {

// The one session of a run: the endpoint as parsed, the headers every request sends (the MCP
// requests add the session's own) and the client that sends them.
struct AgentSession {
    url::Url endpoint;
    SessionHeaders headers;
    platform::net::LoopbackHttpClient client;
};

}  // namespace zuvo::agent_command
