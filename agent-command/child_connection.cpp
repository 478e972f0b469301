/*
 * Turns the session into the JSON text that a launched command reads back as its own connection
 * record. connection_to_json lists the headers first and gives up if that fails, so the endpoint's
 * address is paired only with a complete list.
 */
#include "agent-command/child_connection.hpp"

#include <algorithm>

namespace zuvo::agent_command {

namespace {

bool is_visible_ascii_or_tab(std::string_view value) {
    return std::ranges::all_of(value, [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

}  // namespace

std::expected<std::vector<agent_connection::Header>, std::string> session_headers_to_list(
    const SessionHeaders& headers) {
    std::vector<agent_connection::Header> list;
    list.reserve(headers.entries().size());
    for (const auto& [name, value] : headers.entries()) {
        // A session value may hold bytes from 0x80 up, which requests accept but this record does
        // not: "caf\xC3\xA9" passes session_headers_from and ends the conversion here, with no
        // partial list returned.
        if (!is_visible_ascii_or_tab(value)) {
            return std::unexpected(std::string("failed to convert header to a str"));
        }
        list.push_back(agent_connection::Header{name, value});
    }
    return list;
}

std::expected<std::string, std::string> connection_to_json(const AgentSession& session) {
    auto headers = session_headers_to_list(session.headers);
    if (!headers) {
        return std::unexpected(std::move(headers.error()));
    }
    return agent_connection::connection_to_text(
        agent_connection::Connection{session.endpoint.href(), std::move(*headers)});
}

}  // namespace zuvo::agent_command
