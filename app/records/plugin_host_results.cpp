/*
 * Turns process events, endpoint grants and endpoint events into JSON text, each following the
 * description declared with its type.
 */
#include "app/records/plugin_host_results.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_process_event(const ProcessEvent& event) {
    return json::write(event);
}

std::string encode_mcp_serve_grant(const McpServeGrant& grant) {
    return json::write(grant);
}

std::string encode_mcp_event(const McpEvent& event) {
    return json::write(event);
}

}  // namespace zuvo::app::records
