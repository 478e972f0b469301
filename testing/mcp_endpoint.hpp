#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuvo::testing {

// One request as the endpoint received it.
struct McpReceived {
    // The bytes as they arrived, head and body.
    std::string raw;
    std::string method;
    std::string target;
    // In the order sent, names as written.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status = 0;
};

// What the endpoint does instead of its answer, until told otherwise.
enum class McpFault {
    None,
    NotFound,
    TooLarge,
    ServerError,
    Redirect,
    EmptyOk,
    EventStream,
    CutBody,
    Stall,
    NewSessionId,
    NotUtf8,
    // Heads longer than a client can store: a 65,534-byte value, a 70,000-byte name, and a
    // 70,000-byte session id in front of the endpoint's own.
    HugeHeaderValue,
    HugeHeaderName,
    HugeSessionId,
    // "100 Continue" before the real answer.
    InterimHead,
};

// The application's loopback MCP endpoint as a process that a plugin starts meets it: the
// bearer token, the checks of every request in their order, one session (pending, then
// established by a successful initialize; `shared_session` answers every initialize with the
// same id), 202 for a notification, "Cache-Control: no-store" on every answer. The page's part
// is scripted: `tools/list` answers the tools set here, `tools/call` the result set for the
// tool's name. One connection at a time, on a thread of its own.
class McpEndpoint {
public:
    static std::expected<std::unique_ptr<McpEndpoint>, std::string> start(bool shared_session = false);
    McpEndpoint(const McpEndpoint&) = delete;
    McpEndpoint& operator=(const McpEndpoint&) = delete;
    ~McpEndpoint();

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>/mcp".
    [[nodiscard]] std::string url() const;
    [[nodiscard]] const std::string& token() const { return m_token; }
    [[nodiscard]] const std::string& session_id() const { return m_session_id; }

    // The `tools` array that `tools/list` answers.
    void set_tools(nlohmann::json tools);
    // The `result` of `tools/call` for the tool of that name.
    void set_call_result(std::string tool, nlohmann::json result);
    // The whole answer body for a method, in place of the endpoint's own.
    void set_raw_reply(std::string method, std::string body);
    void set_fault(McpFault fault);
    // Answers an initialize without the session id header, as an endpoint that keeps none would.
    void set_withhold_session(bool withhold);

    [[nodiscard]] std::vector<McpReceived> requests() const;
    // The JSON-RPC methods of the requests received, in order.
    [[nodiscard]] std::vector<std::string> methods() const;

private:
    McpEndpoint(int listener, std::uint16_t port, bool shared_session);
    void serve();
    void answer(int connection, McpReceived& received);

    int m_listener = -1;
    std::uint16_t m_port = 0;
    bool m_shared_session = false;
    std::string m_token;
    std::string m_session_id;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    nlohmann::json m_tools = nlohmann::json::array();
    std::map<std::string, nlohmann::json, std::less<>> m_call_results;
    std::map<std::string, std::string, std::less<>> m_raw_replies;
    McpFault m_fault = McpFault::None;
    bool m_withhold_session = false;
    bool m_session_pending = false;
    bool m_session_established = false;
    bool m_closed = false;
    std::vector<McpReceived> m_requests;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace zuvo::testing
