#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/plugin_host/host_mcp_gate.hpp"
#include "app/plugin_host/host_owner.hpp"
#include "platform/cancellation.hpp"
#include "platform/shell/shell.hpp"

// The loopback MCP endpoints that plugin pages serve their tools through, by handle. Handles are
// never reused while the application runs.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t mcp_server_limit = 64;
inline constexpr std::size_t mcp_reply_limit = 16 * 1024 * 1024;

inline constexpr std::string_view no_such_mcp_server_text = "No such MCP server";
inline constexpr std::string_view request_not_waiting_text = "The request is no longer waiting";

// The page's answer to one forwarded request: a text, or none for an answer without a body.
class McpReplySlot {
public:
    // False when the request already has its answer or was released.
    bool answer(std::optional<std::string> body);
    // Ends the wait without an answer.
    void release();
    // The answer once one came; none for a released request.
    platform::Task<std::optional<std::optional<std::string>>> wait();

private:
    std::mutex m_mutex;
    std::optional<std::optional<std::string>> m_answer;
    bool m_done = false;
    platform::CancelSignal m_ready;
};

struct McpEndpoint {
    McpEndpoint(std::string address, std::string token, std::string session_id,
                platform::shell::EventChannel on_event, bool shared_session)
        : address(std::move(address)),
          token(std::move(token)),
          session_id(std::move(session_id)),
          on_event(std::move(on_event)),
          shared_session(shared_session) {}

    std::string address;
    std::string token;
    std::string session_id;
    platform::shell::EventChannel on_event;
    bool shared_session = false;
    std::atomic<McpSession> session{McpSession::None};
    // Cancelling it closes the endpoint; the only signal that does.
    platform::CancelSignal cancel;

    // A new request number and the slot its answer arrives in.
    std::pair<std::uint64_t, std::shared_ptr<McpReplySlot>> register_request();
    // Takes the request's slot out of the waiting map; none when it is not waiting.
    std::shared_ptr<McpReplySlot> take_request(std::uint64_t request);
    // Releases every request still waiting.
    void release_all();

private:
    std::mutex m_waiting_mutex;
    std::map<std::uint64_t, std::shared_ptr<McpReplySlot>> m_waiting;
    std::uint64_t m_next_request = 0;
};

class HostMcpServers {
public:
    [[nodiscard]] std::uint64_t page_generation() const;
    // Whether a serve that began at `generation` may open an endpoint now.
    [[nodiscard]] std::expected<void, std::string> admits(std::uint64_t generation) const;
    // Registers the endpoint under the next handle, unless the page reloaded since `generation`
    // or 64 endpoints are open.
    std::expected<std::uint64_t, std::string> add(HostOwner owner, std::shared_ptr<McpEndpoint> endpoint,
                                                  std::uint64_t generation);
    // The endpoint `handle` that `owner` serves, or "No such MCP server".
    std::expected<std::shared_ptr<McpEndpoint>, std::string> find(std::uint64_t handle,
                                                                  const HostOwner& owner) const;
    void remove(std::uint64_t handle);
    // A new page generation, and every endpoint closed; the entries go as their servers stop.
    void close_all();

private:
    [[nodiscard]] std::expected<void, std::string> admits_locked(std::uint64_t generation) const;

    struct Entry {
        HostOwner owner;
        std::shared_ptr<McpEndpoint> endpoint;
    };

    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Entry> m_endpoints;
    std::uint64_t m_next_handle = 0;
    std::uint64_t m_page_generation = 0;
};

}  // namespace zuvo::app::plugin_host
