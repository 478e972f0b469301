#include "app/app_agents/operation_locks.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

namespace zuvo::app::app_agents {

OperationLockGuard::~OperationLockGuard() {
    if (m_lock != nullptr) {
        m_lock->release();
    }
}

boost::asio::awaitable<OperationLockGuard> OperationLock::acquire() {
    // Named, not a temporary of the co_await expression: g++ 12 destroys the captures of such
    // temporaries twice.
    auto initiation = [this](auto handler) {
        // Resume the waiter on its own executor, never inside the releasing call.
        std::move_only_function<void()> resume = [handler = std::move(handler)]() mutable {
            auto executor = boost::asio::get_associated_executor(handler);
            boost::asio::post(executor, std::move(handler));
        };
        std::unique_lock lock(m_mutex);
        if (m_held) {
            m_waiters.push_back(std::move(resume));
            return;
        }
        m_held = true;
        lock.unlock();
        resume();
    };
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        std::move(initiation), boost::asio::use_awaitable);
    co_return OperationLockGuard(shared_from_this());
}

void OperationLock::release() {
    std::unique_lock lock(m_mutex);
    if (m_waiters.empty()) {
        m_held = false;
        return;
    }
    // The permit passes straight to the next waiter.
    std::move_only_function<void()> next = std::move(m_waiters.front());
    m_waiters.pop_front();
    lock.unlock();
    next();
}

std::shared_ptr<OperationLock> KeyedOperationLocks::lock_for(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto found = m_locks.find(key);
    if (found == m_locks.end()) {
        found = m_locks.emplace(std::string(key), std::make_shared<OperationLock>()).first;
    }
    return found->second;
}

}  // namespace zuvo::app::app_agents
