#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zuvo::app::app_agents {

class OperationLock;

// Holds the permit of an operation lock until it goes away.
class OperationLockGuard {
public:
    explicit OperationLockGuard(std::shared_ptr<OperationLock> lock) : m_lock(std::move(lock)) {}
    OperationLockGuard(OperationLockGuard&&) noexcept = default;
    OperationLockGuard& operator=(OperationLockGuard&&) noexcept = delete;
    OperationLockGuard(const OperationLockGuard&) = delete;
    OperationLockGuard& operator=(const OperationLockGuard&) = delete;
    ~OperationLockGuard();

private:
    std::shared_ptr<OperationLock> m_lock;
};

// An asynchronous lock with one permit: a task waiting for it gives its thread back to the
// runtime, and waiters get the permit in the order they asked.
class OperationLock : public std::enable_shared_from_this<OperationLock> {
public:
    boost::asio::awaitable<OperationLockGuard> acquire();

private:
    friend class OperationLockGuard;
    void release();

    std::mutex m_mutex;
    bool m_held = false;
    std::deque<std::move_only_function<void()>> m_waiters;
};

// One operation lock per key, made on first request and kept for the life of the owner, so two
// operations on the same key never overlap while operations on different keys do not wait.
class KeyedOperationLocks {
public:
    std::shared_ptr<OperationLock> lock_for(std::string_view key);

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<OperationLock>, std::less<>> m_locks;
};

}  // namespace zuvo::app::app_agents
