#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/terminal/terminal_handle.hpp"

namespace zuvo::app::terminal {

// The terminals by owner. One lock guards it all and is held only while the maps and flags are
// read or changed: a close takes its snapshot under the lock, stops the terminals without it,
// and takes the lock again to remove what is still there. An operation that fails by an
// exception while holding the lock leaves it poisoned for good, and every later operation
// answers "Terminal registry unavailable".
class TerminalRegistry {
public:
    using Handle = std::shared_ptr<TerminalHandle>;

    static constexpr std::size_t most_open_terminals = 64;
    // Owners a page made and has not closed, those still ending their terminals among them.
    static constexpr std::size_t most_owners = 64;

    std::expected<void, std::string> add_owner(std::string owner);
    // Whether a terminal may be opened under the owner now; asked before the terminal is started,
    // and again as it is added.
    std::expected<void, std::string> admit_terminal(const std::string& owner);
    std::expected<void, std::string> add_terminal(const std::string& owner, std::string id, Handle handle);
    std::expected<Handle, std::string> find(const std::string& owner, const std::string& id);

    std::expected<void, std::string> close(const std::string& owner, const std::string& id);
    std::expected<void, std::string> close_owner(const std::string& owner);
    // Marks the registry closed for good and closes everything; answers the terminals it stopped,
    // so that the end of the process can wait for them.
    std::expected<std::vector<Handle>, std::string> close_all();

    // How many terminals the owner has, when it is registered.
    std::optional<std::size_t> terminal_count(const std::string& owner);
    [[nodiscard]] bool is_closed();

    // Runs inside every operation while it holds the lock: a test's way to fail one there.
    void set_fault_hook(std::function<void()> hook);

private:
    struct Owner {
        std::unordered_map<std::string, Handle> terminals;
        bool closing = false;
    };
    struct SnapshotEntry {
        std::string owner;
        std::string id;
        Handle handle;
    };
    class HeldLock;

    std::expected<HeldLock, std::string> lock_terminals();
    std::expected<void, std::string> shut_down(std::vector<SnapshotEntry> snapshot);
    std::expected<void, std::string> check_admission(const std::string& owner) const;
    void snapshot_owner(const std::string& owner_id, Owner& owner, std::vector<SnapshotEntry>& snapshot);

    std::mutex m_mutex;
    bool m_poisoned = false;
    std::function<void()> m_fault_hook;
    std::unordered_map<std::string, Owner> m_owners;
    bool m_closed = false;
};

}  // namespace zuvo::app::terminal
