#include "platform/wait_queue.hpp"

#include <limits>
#include <vector>

namespace zuvo::platform {

using Completion = std::move_only_function<void(boost::system::error_code)>;

struct WaitQueue::State {
    std::mutex mutex;
    std::int64_t released = std::numeric_limits<std::int64_t>::min();
    std::uint64_t next_waiter = 0;
    // Keyed by (level, waiter) so the released ones form a prefix.
    std::map<std::pair<std::int64_t, std::uint64_t>, Completion> waiters;
};

WaitQueue::WaitQueue() : m_state(std::make_shared<State>()) {}

// A plain function rather than a coroutine: g++ 12 destroys lambda captures of a temporary in a
// co_await expression twice.
Task<void> WaitQueue::wait_for_level(std::int64_t level) const {
    return asio::async_initiate<decltype(asio::use_awaitable), void(boost::system::error_code)>(
        [state = m_state, level](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            const auto executor = asio::get_associated_executor(handler);
            auto guard = asio::make_work_guard(executor);
            // The releasing thread must not touch the waiter's context once the waiter may run:
            // the guard goes with the posted resumption, and the post uses an executor that counts
            // no work, whose copies are dropped without touching the context.
            auto untracked = asio::prefer(executor, asio::execution::outstanding_work.untracked);
            Completion completion = [handler = std::move(handler), guard = std::move(guard),
                                     untracked](boost::system::error_code error) mutable {
                asio::post(untracked,
                           [handler = std::move(handler), guard = std::move(guard), error]() mutable {
                               guard.reset();
                               std::move(handler)(error);
                           });
            };
            // Once the completion is published another thread may resume the coroutine and
            // free this initiation, so everything is set up before that and nothing touched after.
            std::unique_lock lock(state->mutex);
            if (state->released >= level) {
                lock.unlock();
                completion({});
                return;
            }
            const auto key = std::make_pair(level, state->next_waiter++);
            if (slot.is_connected()) {
                slot.assign([weak = std::weak_ptr<State>(state), key](asio::cancellation_type) {
                    auto owner = weak.lock();
                    if (!owner) {
                        return;
                    }
                    std::unique_lock owner_lock(owner->mutex);
                    auto found = owner->waiters.find(key);
                    if (found == owner->waiters.end()) {
                        return;
                    }
                    auto cancelled = std::move(found->second);
                    owner->waiters.erase(found);
                    owner_lock.unlock();
                    cancelled(asio::error::operation_aborted);
                });
            }
            state->waiters.emplace(key, std::move(completion));
        },
        asio::use_awaitable);
}

void WaitQueue::release_through(std::int64_t level) const {
    std::vector<Completion> released;
    {
        std::lock_guard lock(m_state->mutex);
        if (level <= m_state->released) {
            return;
        }
        m_state->released = level;
        auto& waiters = m_state->waiters;
        while (!waiters.empty() && waiters.begin()->first.first <= level) {
            released.push_back(std::move(waiters.begin()->second));
            waiters.erase(waiters.begin());
        }
    }
    for (auto& completion : released) {
        completion({});
    }
}

std::int64_t WaitQueue::released_level() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->released;
}

}  // namespace zuvo::platform

namespace zuvo::platform {

std::optional<std::int64_t> WaitQueue::lowest_waiting_level() const {
    std::lock_guard lock(m_state->mutex);
    if (m_state->waiters.empty()) {
        return std::nullopt;
    }
    return m_state->waiters.begin()->first.first;
}

}  // namespace zuvo::platform
