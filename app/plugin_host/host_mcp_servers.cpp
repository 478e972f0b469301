/*
 * Matches the pages' answers to the MCP requests forwarded to them and keeps the register of open
 * endpoints. An endpoint numbers a request and files a slot for it; take_request() hands that slot
 * to a single taker, and answer() or release() on it wakes the one in wait(). The register has its
 * own lock, apart from the endpoint's and the slot's, and a page generation that close_all()
 * raises, so that an endpoint begun for an earlier page is not let in.
 */
#include "app/plugin_host/host_mcp_servers.hpp"

#include "app/plugin_host/host_processes.hpp"

namespace zuvo::app::plugin_host {

bool McpReplySlot::answer(std::optional<std::string> body) {
    {
        std::lock_guard lock(m_mutex);
        // Whichever of answer() and release() comes first settles the slot, so a late answer
        // cannot replace what wait() returns.
        if (m_done) {
            return false;
        }
        m_done = true;
        m_answer.emplace(std::move(body));
    }
    // Signalled once the lock is dropped, because the woken wait() takes the same mutex.
    m_ready.cancel();
    return true;
}

void McpReplySlot::release() {
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_ready.cancel();
}

platform::Task<std::optional<std::optional<std::string>>> McpReplySlot::wait() {
    co_await m_ready.wait();
    std::lock_guard lock(m_mutex);
    // The outer optional is empty after release(), the inner one for an answer without a body; the
    // move leaves the text to one waiter.
    co_return std::move(m_answer);
}

std::pair<std::uint64_t, std::shared_ptr<McpReplySlot>> McpEndpoint::register_request() {
    auto slot = std::make_shared<McpReplySlot>();
    std::lock_guard lock(m_waiting_mutex);
    const std::uint64_t request = m_next_request++;
    m_waiting.emplace(request, slot);
    return {request, std::move(slot)};
}

std::shared_ptr<McpReplySlot> McpEndpoint::take_request(std::uint64_t request) {
    std::lock_guard lock(m_waiting_mutex);
    const auto waiting = m_waiting.find(request);
    if (waiting == m_waiting.end()) {
        return nullptr;
    }
    auto slot = std::move(waiting->second);
    m_waiting.erase(waiting);
    return slot;
}

void McpEndpoint::release_all() {
    std::map<std::uint64_t, std::shared_ptr<McpReplySlot>> released;
    {
        std::lock_guard lock(m_waiting_mutex);
        // Emptied in one step, so a later take_request() finds nothing and the slots are released
        // without this lock held.
        released.swap(m_waiting);
    }
    for (auto& [request, slot] : released) {
        slot->release();
    }
}

std::uint64_t HostMcpServers::page_generation() const {
    std::lock_guard lock(m_mutex);
    return m_page_generation;
}

std::expected<void, std::string> HostMcpServers::admits_locked(std::uint64_t generation) const {
    if (m_page_generation != generation) {
        return std::unexpected(std::string(page_reloaded_text));
    }
    // Closed endpoints count until remove() takes them out.
    if (m_endpoints.size() >= mcp_server_limit) {
        return std::unexpected(std::string("Too many MCP servers are running"));
    }
    return {};
}

std::expected<void, std::string> HostMcpServers::admits(std::uint64_t generation) const {
    std::lock_guard lock(m_mutex);
    return admits_locked(generation);
}

std::expected<std::uint64_t, std::string> HostMcpServers::add(HostOwner owner,
                                                              std::shared_ptr<McpEndpoint> endpoint,
                                                              std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    // Check and insertion share one lock: a close_all() comes either before, and the endpoint is
    // refused, or after, and it is cancelled.
    if (auto admitted = admits_locked(generation); !admitted) {
        return std::unexpected(std::move(admitted.error()));
    }
    const std::uint64_t handle = m_next_handle++;
    m_endpoints.emplace(handle, Entry{std::move(owner), std::move(endpoint)});
    return handle;
}

std::expected<std::shared_ptr<McpEndpoint>, std::string> HostMcpServers::find(std::uint64_t handle,
                                                                              const HostOwner& owner) const {
    std::lock_guard lock(m_mutex);
    const auto entry = m_endpoints.find(handle);
    if (entry == m_endpoints.end() || entry->second.owner != owner) {
        return std::unexpected(std::string(no_such_mcp_server_text));
    }
    return entry->second.endpoint;
}

void HostMcpServers::remove(std::uint64_t handle) {
    std::lock_guard lock(m_mutex);
    m_endpoints.erase(handle);
}

void HostMcpServers::close_all() {
    std::lock_guard lock(m_mutex);
    ++m_page_generation;
    for (const auto& [handle, entry] : m_endpoints) {
        entry.endpoint->cancel.cancel();
    }
}

}  // namespace zuvo::app::plugin_host
