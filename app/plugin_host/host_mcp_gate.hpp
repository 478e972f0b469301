#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Which requests an MCP endpoint lets through to its page: the gate over the request's head, and
// the session rule over its body. Pure, so that both can be fuzzed over arbitrary requests.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t mcp_body_limit = 4 * 1024 * 1024;

enum class McpSession : std::uint8_t { None = 0, Initializing = 1, Established = 2 };

struct McpRequestHead {
    std::string method;
    std::string target;
    // In the order received; names compared without regard to ASCII case.
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the gate holds the request against.
struct McpEndpointSecrets {
    std::string_view address;
    std::string_view token;
    std::string_view session_id;
};

// Whether the request is sent in the session, or the status that refuses it (404 for a wrong
// Host, any Origin, another path or a wrong token, 405 for a method other than POST, 415 for a
// body that is not said to be JSON, 413 for a declared length over 4 MiB, 404 for a wrong
// session id), tested in that order. Secrets are compared in constant time.
std::expected<bool, int> host_mcp_check_request(const McpRequestHead& head,
                                                const McpEndpointSecrets& secrets);

enum class McpAdmission {
    SessionMessage,
    Probe,
    Initialize,
    // 404, the endpoint stays.
    Refused,
    // 404, and the endpoint closes: a second initialize where only one session may be.
    CloseEndpoint,
};

// The session rule over a body already known to be UTF-8. An unshared endpoint's initialize moves
// `session` from none to initializing in one step, so of two racing ones exactly one is admitted.
McpAdmission host_mcp_method_status(bool in_session, std::string_view body, std::atomic<McpSession>& session,
                                    bool shared_session);

// Whether the page's answer to an initialize opens the session: one JSON value with a `result`
// that is not null.
bool host_mcp_opens_session(std::string_view answer);

}  // namespace zuvo::app::plugin_host
