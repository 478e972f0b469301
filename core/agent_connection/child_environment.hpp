#pragma once

#include <map>
#include <string>

#include "core/agent_connection/agent_connection.hpp"

// The environment a process started for a plugin receives. The application's own variables
// ("ZUVO_...", "NOSTR_...") can carry settings and secrets of this instance, so none of them is
// passed on from the inherited environment.
namespace zuvo::agent_connection {

// Variable name to value, as the process start takes it.
using Environment = std::map<std::string, std::string>;

// The inherited environment less every variable whose name begins with "ZUVO_" or "NOSTR_",
// compared byte for byte (so "zuvo_x" stays).
Environment without_app_variables(Environment inherited);

// The same, then `connection_variable` set to the connection's text.
Environment agent_connection_environment(Environment inherited, const ProcessMcpConnection& connection);

}  // namespace zuvo::agent_connection
