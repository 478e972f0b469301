#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/describe.hpp"

// Where a process that a plugin starts finds the application's MCP endpoint, and the headers it
// sends with every request there. The application writes the record for zuvo-agent-command, which
// writes it again, in the same form, for the command that it launches; both take it from here so
// the two texts cannot drift apart.
namespace zuvo::agent_connection {

// The environment variable of the started process that holds the record's text.
inline constexpr std::string_view connection_variable = "ZUVO_AGENT_CONNECTION";

struct ProcessMcpHeader {
    std::string name;
    std::string value;

    friend bool operator==(const ProcessMcpHeader&, const ProcessMcpHeader&) = default;

    static constexpr auto json_description =
        json::record("ProcessMcpHeader", json::field("name", &ProcessMcpHeader::name),
                     json::field("value", &ProcessMcpHeader::value))
            .refuse_unknown_keys();
};

// Texts are carried as given: whether the URL is a loopback one and the headers hold the
// endpoint's token is for the endpoint and zuvo-agent-command to judge.
struct ProcessMcpConnection {
    std::string url;
    std::vector<ProcessMcpHeader> headers;

    friend bool operator==(const ProcessMcpConnection&, const ProcessMcpConnection&) = default;

    static constexpr auto json_description =
        json::record("ProcessMcpConnection", json::field("url", &ProcessMcpConnection::url),
                     json::field("headers", &ProcessMcpConnection::headers))
            .refuse_unknown_keys();
};

// The same record as zuvo-agent-command reads it: keys it does not know are skipped, however deep
// their values nest, so that a newer application can add to the record.
struct Header {
    std::string name;
    std::string value;

    friend bool operator==(const Header&, const Header&) = default;

    static constexpr auto json_description =
        json::record("Header", json::field("name", &Header::name), json::field("value", &Header::value));
};

struct Connection {
    std::string url;
    std::vector<Header> headers;

    friend bool operator==(const Connection&, const Connection&) = default;

    static constexpr auto json_description = json::record("Connection", json::field("url", &Connection::url),
                                                          json::field("headers", &Connection::headers));
};

// The record from the variable's whole text; the failure is the JSON reader's text with its line
// and column.
std::expected<Connection, std::string> connection_from_json(std::string_view text);

// Compact JSON in the form the application writes (`encode_process_mcp_connection`).
std::string connection_to_text(const Connection& connection);

// Compact JSON: `url`, then `headers` (always, `[]` when there are none), each header `name`
// then `value`, in list order with repeated names kept.
std::string encode_process_mcp_connection(const ProcessMcpConnection& connection);

}  // namespace zuvo::agent_connection
