#include "platform/counting_semaphore.hpp"

#include <mutex>

#include "platform/cancellation.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform {

namespace detail {
struct SemaphoreState {
    std::mutex mutex;
    std::size_t available = 0;
    // Counts the permits handed back, so that a waiter can wait for the next one.
    std::int64_t returns = 0;
    WaitQueue returned;
};
}  // namespace detail

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
    if (this != &other) {
        give_back();
        m_state = std::move(other.m_state);
    }
    return *this;
}

SemaphorePermit::~SemaphorePermit() {
    give_back();
}

void SemaphorePermit::give_back() {
    if (m_state == nullptr) {
        return;
    }
    std::int64_t returned = 0;
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->available;
        returned = ++m_state->returns;
    }
    m_state->returned.release_through(returned);
    m_state.reset();
}

CountingSemaphore::CountingSemaphore(std::size_t permits)
    : m_state(std::make_shared<detail::SemaphoreState>()) {
    m_state->available = permits;
}

std::optional<SemaphorePermit> CountingSemaphore::try_take() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->available == 0) {
        return std::nullopt;
    }
    --m_state->available;
    return SemaphorePermit(m_state);
}

std::optional<SemaphorePermit> CountingSemaphore::take_one(
    const std::shared_ptr<detail::SemaphoreState>& state, std::int64_t& returns_seen) {
    std::lock_guard lock(state->mutex);
    returns_seen = state->returns;
    if (state->available == 0) {
        return std::nullopt;
    }
    --state->available;
    return SemaphorePermit(state);
}

Task<SemaphorePermit> CountingSemaphore::take() const {
    const auto state = m_state;
    for (;;) {
        std::int64_t returns_seen = 0;
        if (auto permit = take_one(state, returns_seen)) {
            co_return std::move(*permit);
        }
        co_await state->returned.wait_for_level(returns_seen + 1);
    }
}

Task<std::optional<SemaphorePermit>> CountingSemaphore::take_within(Clock& clock,
                                                                    Clock::duration limit) const {
    const auto state = m_state;
    const Clock::time_point deadline = clock.now() + limit;
    const CancelSignal never;
    for (;;) {
        std::int64_t returns_seen = 0;
        if (auto permit = take_one(state, returns_seen)) {
            co_return std::move(*permit);
        }
        auto waited =
            co_await run_until(state->returned.wait_for_level(returns_seen + 1), never, clock, deadline);
        if (!waited) {
            co_return std::nullopt;
        }
    }
}

std::size_t CountingSemaphore::available() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->available;
}

}  // namespace zuvo::platform
