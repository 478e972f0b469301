#include "core/agent_connection/agent_connection.hpp"

#include "core/json/json.hpp"

namespace zuvo::agent_connection {

std::string encode_process_mcp_connection(const ProcessMcpConnection& connection) {
    return json::write(connection);
}

}  // namespace zuvo::agent_connection
