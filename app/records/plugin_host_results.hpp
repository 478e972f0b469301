#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json/describe.hpp"

// What the plugin host services send back: the events of a started process and of an MCP
// endpoint, and the grant that tells the interface where the endpoint listens.
namespace zuvo::app::records {

struct ProcessOutput {
    std::string data;

    friend bool operator==(const ProcessOutput&, const ProcessOutput&) = default;

    static constexpr auto json_description =
        json::record("ProcessOutput", json::field("data", &ProcessOutput::data));
};

struct ProcessErrorOutput {
    std::string data;

    friend bool operator==(const ProcessErrorOutput&, const ProcessErrorOutput&) = default;

    static constexpr auto json_description =
        json::record("ProcessErrorOutput", json::field("data", &ProcessErrorOutput::data));
};

// No code when the process ended without one (a signal ended it).
struct ProcessExit {
    std::optional<std::int32_t> code;

    friend bool operator==(const ProcessExit&, const ProcessExit&) = default;

    static constexpr auto json_description =
        json::record("ProcessExit", json::field("code", &ProcessExit::code));
};

// Sent on the `onEvent` channel of a started process.
using ProcessEvent = std::variant<ProcessOutput, ProcessErrorOutput, ProcessExit>;

constexpr auto json_description(json::Type<ProcessEvent>) {
    return json::tagged<ProcessEvent>("ProcessEvent", "type", json::variant<ProcessOutput>("stdout"),
                                      json::variant<ProcessErrorOutput>("stderr"),
                                      json::variant<ProcessExit>("exit"));
}

// {"type":"stdout","data":...}, the same for "stderr", {"type":"exit","code":...} with no code as
// null.
std::string encode_process_event(const ProcessEvent& event);

// The answer of `plugin_host_mcp_serve`.
struct McpServeGrant {
    std::uint64_t handle = 0;
    std::string url;
    std::string token;

    friend bool operator==(const McpServeGrant&, const McpServeGrant&) = default;

    static constexpr auto json_description =
        json::record("McpServeGrant", json::field("handle", &McpServeGrant::handle),
                     json::field("url", &McpServeGrant::url), json::field("token", &McpServeGrant::token));
};

std::string encode_mcp_serve_grant(const McpServeGrant& grant);

// A request the endpoint hands to the page; `request` numbers it for the answer.
struct McpMessage {
    std::uint64_t request = 0;
    std::string body;

    friend bool operator==(const McpMessage&, const McpMessage&) = default;

    static constexpr auto json_description = json::record(
        "McpMessage", json::field("request", &McpMessage::request), json::field("body", &McpMessage::body));
};

struct McpClosed {
    friend bool operator==(const McpClosed&, const McpClosed&) = default;

    static constexpr auto json_description = json::record<McpClosed>("McpClosed");
};

// Sent on the `onEvent` channel of an MCP endpoint.
using McpEvent = std::variant<McpMessage, McpClosed>;

constexpr auto json_description(json::Type<McpEvent>) {
    return json::tagged<McpEvent>("McpEvent", "type", json::variant<McpMessage>("message"),
                                  json::variant<McpClosed>("closed"));
}

// {"type":"message","request":...,"body":...} or {"type":"closed"}.
std::string encode_mcp_event(const McpEvent& event);

}  // namespace zuvo::app::records
