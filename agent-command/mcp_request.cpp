/*
 * Sends one JSON-RPC message through the session's client and reduces the answer to a value or one
 * text of failure. agent_mcp_request gathers the headers, posts the body, keeps a session id if
 * one came and hands the answer's body to mcp_answer_result. The session is shared between calls:
 * an id kept from one answer is among the headers of the next request.
 */
#include "agent-command/mcp_request.hpp"

#include <array>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::agent_command {

namespace {

// The two headers this program sends itself; a record header of the same name would make them
// twice, so its own value is not sent (the child's record still carries it).
constexpr std::array<std::string_view, 2> own_headers{"content-type", "accept"};

// Names in SessionHeaders are in lower case already, so an exact comparison is enough.
bool is_own_header(std::string_view name) {
    return std::ranges::find(own_headers, name) != own_headers.end();
}

std::string request_body(std::string_view method, nlohmann::json params, bool notification) {
    nlohmann::json message = nlohmann::json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = std::string(method);
    message["params"] = std::move(params);
    if (!notification) {
        message["id"] = 1;
    }
    return json::dump(message);
}

void keep_session_id(SessionHeaders& headers, std::span<const platform::net::HttpHeader> answer_headers) {
    for (const platform::net::HttpHeader& header : answer_headers) {
        // The answer's names may come in any case. The first match ends the search, and the
        // protocol version is set along with the id because later requests must send both.
        if (text::equals_ignoring_ascii_case(header.name, "mcp-session-id")) {
            headers.set("mcp-session-id", header.value);
            headers.set("mcp-protocol-version", std::string(mcp_protocol_version));
            return;
        }
    }
}

}  // namespace

std::expected<nlohmann::json, std::string> mcp_answer_result(std::string_view body) {
    if (body.empty()) {
        return nlohmann::json::object();
    }
    json::ParseOptions options;
    options.bytes_received = true;
    auto value = json::parse(body, options);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (value->is_object()) {
        // Looked for before the result, so a body with both members is a failure. The member's
        // presence decides, not its value.
        if (const auto error = value->find("error"); error != value->end()) {
            return std::unexpected(json::dump(*error));
        }
        if (const auto result = value->find("result"); result != value->end()) {
            return std::move(*result);
        }
    }
    // Reached by an array or a plain value as well as by an object with neither member.
    return std::unexpected(std::string("Missing MCP result"));
}

std::expected<nlohmann::json, std::string> agent_mcp_request(AgentSession& session, std::string_view method,
                                                             nlohmann::json params, bool notification) {
    std::vector<platform::net::HttpHeader> headers;
    // Room for the session's entries and the two headers added after them.
    headers.reserve(session.headers.entries().size() + 2);
    for (const auto& [name, value] : session.headers.entries()) {
        if (!is_own_header(name)) {
            headers.push_back({name, value});
        }
    }
    headers.push_back({"Content-Type", "application/json"});
    headers.push_back({"Accept", "application/json, text/event-stream"});
    auto answer = session.client.post(headers, request_body(method, std::move(params), notification));
    // A post that failed returns here and leaves the session's headers as they were.
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    keep_session_id(session.headers, answer->headers);
    // The body has an outcome of its own, since it can fail after the head has arrived.
    if (!answer->body) {
        return std::unexpected(std::move(answer->body.error()));
    }
    return mcp_answer_result(*answer->body);
}

}  // namespace zuvo::agent_command
