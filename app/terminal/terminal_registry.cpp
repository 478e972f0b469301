/*
 * Keeps the live terminals of each owner and handles their admission, lookup and closing.
 * Operations that can fail take the lock through lock_terminals, which refuses a poisoned
 * registry, and admit_terminal and add_terminal share one admission check. The closing methods
 * gather handles into a snapshot and end in shut_down, which stops them and then removes them. The
 * closing flag of an owner and the closed flag of the registry keep new terminals out in between.
 */
#include "app/terminal/terminal_registry.hpp"

#include <exception>
#include <utility>

#include "app/terminal/terminal_texts.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::terminal {

// The registry's lock for one operation: marks the registry poisoned when it is released by an
// exception that leaves the operation.
class TerminalRegistry::HeldLock {
public:
    // The exceptions already in flight are counted here, so a lock taken while an earlier one
    // unwinds is not mistaken for a failed operation.
    explicit HeldLock(TerminalRegistry& registry)
        : m_registry(&registry), m_lock(registry.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
    // The emptied pointer keeps the moved-from lock from marking anything in its destructor.
    HeldLock(HeldLock&& other) noexcept
        : m_registry(std::exchange(other.m_registry, nullptr)),
          m_lock(std::move(other.m_lock)),
          m_exceptions(other.m_exceptions) {}
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    HeldLock& operator=(HeldLock&&) = delete;
    ~HeldLock() {
        // This body runs before m_lock is destroyed, so the flag is written while the mutex is
        // still held. With 0 exceptions counted at the start and 1 in flight now, the registry is
        // poisoned; returning an error text does not poison it.
        if (m_registry != nullptr && m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions) {
            m_registry->m_poisoned = true;
        }
    }

    void release() { m_lock.unlock(); }

private:
    TerminalRegistry* m_registry;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
};

std::expected<TerminalRegistry::HeldLock, std::string> TerminalRegistry::lock_terminals() {
    HeldLock held(*this);
    if (m_poisoned) {
        return std::unexpected(std::string(registry_unavailable_text));
    }
    // The hook runs once held exists, so its exception unwinds through the lock and poisons the
    // registry. It must not call back into the registry, whose mutex is not recursive.
    if (m_fault_hook) {
        m_fault_hook();
    }
    return held;
}

void TerminalRegistry::set_fault_hook(std::function<void()> hook) {
    const std::lock_guard lock(m_mutex);
    m_fault_hook = std::move(hook);
}

std::expected<void, std::string> TerminalRegistry::add_owner(std::string owner) {
    ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
    if (m_closed) {
        return std::unexpected(std::string(shutting_down_text));
    }
    // A known owner passes even at 64, and adding it again leaves its terminals untouched.
    if (m_owners.size() >= most_owners && !m_owners.contains(owner)) {
        return std::unexpected(std::string(too_many_owners_text));
    }
    m_owners.try_emplace(std::move(owner));
    return {};
}

// The caller must hold the lock. The limit covers all owners together, and terminals being stopped
// still count until shut_down removes them.
std::expected<void, std::string> TerminalRegistry::check_admission(const std::string& owner) const {
    if (m_closed) {
        return std::unexpected(std::string(shutting_down_text));
    }
    const auto found = m_owners.find(owner);
    if (found == m_owners.end() || found->second.closing) {
        return std::unexpected(std::string(owner_unknown_text));
    }
    std::size_t open = 0;
    for (const auto& [id, each] : m_owners) {
        open += each.terminals.size();
    }
    if (open >= most_open_terminals) {
        return std::unexpected(std::string(too_many_terminals_text));
    }
    return {};
}

std::expected<void, std::string> TerminalRegistry::admit_terminal(const std::string& owner) {
    ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
    return check_admission(owner);
}

std::expected<void, std::string> TerminalRegistry::add_terminal(const std::string& owner, std::string id,
                                                                Handle handle) {
    ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
    ZUVO_RETURN_IF_ERROR(check_admission(owner));
    // The check above found the owner under this same lock, so the lookup cannot miss. An id
    // already present has its handle replaced.
    m_owners.at(owner).terminals.insert_or_assign(std::move(id), std::move(handle));
    return {};
}

std::expected<TerminalRegistry::Handle, std::string> TerminalRegistry::find(const std::string& owner,
                                                                            const std::string& id) {
    ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
    if (const auto found = m_owners.find(owner); found != m_owners.end()) {
        if (const auto terminal = found->second.terminals.find(id);
            terminal != found->second.terminals.end()) {
            // The caller gets a shared copy, which keeps the object alive if the terminal is
            // closed after the lock is let go.
            return terminal->second;
        }
    }
    return std::unexpected(std::string(terminal_unknown_text));
}

// Takes the mutex directly, so it still answers on a poisoned registry and does not run the fault
// hook.
std::optional<std::size_t> TerminalRegistry::terminal_count(const std::string& owner) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_owners.find(owner);
    if (found == m_owners.end()) {
        return std::nullopt;
    }
    return found->second.terminals.size();
}

bool TerminalRegistry::is_closed() {
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

void TerminalRegistry::snapshot_owner(const std::string& owner_id, Owner& owner,
                                      std::vector<SnapshotEntry>& snapshot) {
    owner.closing = true;
    for (const auto& [id, handle] : owner.terminals) {
        snapshot.push_back({owner_id, id, handle});
    }
}

std::expected<void, std::string> TerminalRegistry::close(const std::string& owner, const std::string& id) {
    std::vector<SnapshotEntry> snapshot;
    {
        ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
        if (const auto found = m_owners.find(owner); found != m_owners.end()) {
            if (const auto terminal = found->second.terminals.find(id);
                terminal != found->second.terminals.end()) {
                snapshot.push_back({owner, id, terminal->second});
            }
        }
    }
    // For an unknown id the snapshot is empty and the close still succeeds.
    return shut_down(std::move(snapshot));
}

std::expected<void, std::string> TerminalRegistry::close_owner(const std::string& owner) {
    std::vector<SnapshotEntry> snapshot;
    {
        ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
        const auto found = m_owners.find(owner);
        if (found == m_owners.end()) {
            return {};
        }
        snapshot_owner(owner, found->second, snapshot);
    }
    // Needed even when the owner has no terminals, since shut_down is what removes the owner
    // itself.
    return shut_down(std::move(snapshot));
}

std::expected<std::vector<TerminalRegistry::Handle>, std::string> TerminalRegistry::close_all() {
    std::vector<SnapshotEntry> snapshot;
    {
        ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
        // Set under the same lock as the snapshot, so no terminal can be added after it and be
        // missed.
        m_closed = true;
        for (auto& [owner_id, owner] : m_owners) {
            snapshot_owner(owner_id, owner, snapshot);
        }
    }
    std::vector<Handle> stopped;
    stopped.reserve(snapshot.size());
    for (const auto& entry : snapshot) {
        stopped.push_back(entry.handle);
    }
    ZUVO_RETURN_IF_ERROR(shut_down(std::move(snapshot)));
    return stopped;
}

std::expected<void, std::string> TerminalRegistry::shut_down(std::vector<SnapshotEntry> snapshot) {
    std::vector<std::pair<std::string, std::string>> removals;
    removals.reserve(snapshot.size());
    for (auto& entry : snapshot) {
        entry.handle->stop();
        entry.handle.reset();
        removals.emplace_back(std::move(entry.owner), std::move(entry.id));
    }
    ZUVO_ASSIGN_OR_RETURN(auto held, lock_terminals());
    // Two overlapping closes may hold the same terminal; the second finds the id gone and erases
    // nothing.
    for (const auto& [owner, id] : removals) {
        if (const auto found = m_owners.find(owner); found != m_owners.end()) {
            found->second.terminals.erase(id);
        }
    }
    // An owner goes only when it is both closing and empty. Closing its last terminal by id leaves
    // it registered and able to open another.
    std::erase_if(m_owners,
                  [](const auto& entry) { return entry.second.closing && entry.second.terminals.empty(); });
    return {};
}

}  // namespace zuvo::app::terminal
