/*
 * Hands out permits from a shared, mutex-guarded state and takes them back when they are dropped.
 * A returned permit follows one of two paths: straight to the front of the line that
 * `take_in_turn` forms, or into the free count, which wakes those waiting in `take` and
 * `take_within` to compete for it. Permits and running waits each hold the state by shared
 * pointer, so it lives as long as the last of them.
 */
#include "platform/counting_semaphore.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/cancellation.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform {

namespace detail {
// One place in the line of `take_in_turn`: `granted` is set under the lock when a permit is
// handed straight to it, and `handed` then wakes it.
struct SemaphoreWaiter {
    // Read again under the lock after the wait, to learn whether a permit was assigned even though
    // the wait ended for another reason.
    bool granted = false;
    CancelSignal handed;
};

struct SemaphoreState {
    // Guards the counts, the line and each waiter's `granted`; the wake-ups themselves are sent
    // after it is released.
    std::mutex mutex;
    std::size_t available = 0;
    // Counts the permits handed back, so that a waiter can wait for the next one.
    std::int64_t returns = 0;
    WaitQueue returned;
    // While anyone waits here, `available` stays 0: each permit handed back goes to the front.
    std::deque<std::shared_ptr<SemaphoreWaiter>> line;
};
}  // namespace detail

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
    // Without this test a self-move would give back the permit it holds and end up empty.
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
    // A moved-from permit has no state and returns nothing. This also matters for temporaries
    // destroyed while the mutex is held, as in `try_take`: they must leave here before locking it
    // again.
    if (m_state == nullptr) {
        return;
    }
    std::int64_t returned = 0;
    std::shared_ptr<detail::SemaphoreWaiter> next;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->line.empty()) {
            next = std::move(m_state->line.front());
            m_state->line.pop_front();
            // The permit changes hands without touching `available`, so `try_take` cannot slip in
            // ahead of the line.
            next->granted = true;
        } else {
            ++m_state->available;
            returned = ++m_state->returns;
        }
    }
    if (next) {
        next->handed.cancel();
    } else {
        m_state->returned.release_through(returned);
    }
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
    // Read under the same lock as the failed attempt, so no return can fall between the two
    // unnoticed. With 4 returns seen, the caller waits for level 5; a permit handed back before
    // that wait begins already releases level 5, and the wait ends at once.
    returns_seen = state->returns;
    if (state->available == 0) {
        return std::nullopt;
    }
    --state->available;
    return SemaphorePermit(state);
}

Task<SemaphorePermit> CountingSemaphore::take() const {
    // The copy keeps the state alive while this coroutine is suspended, even if the semaphore is
    // destroyed meanwhile.
    const auto state = m_state;
    for (;;) {
        std::int64_t returns_seen = 0;
        if (auto permit = take_one(state, returns_seen)) {
            co_return std::move(*permit);
        }
        // Waking is no promise of a permit: another taker may be faster, so the loop tries again
        // with a fresh count.
        co_await state->returned.wait_for_level(returns_seen + 1);
    }
}

Task<std::optional<SemaphorePermit>> CountingSemaphore::take_within(Clock& clock,
                                                                    Clock::duration limit) const {
    const auto state = m_state;
    // Fixed once, so lost races do not extend the wait. A free permit is taken before the deadline
    // is looked at, even with a limit of 0.
    const Clock::time_point deadline = clock.now() + limit;
    // Nobody cancels this signal, so a failed wait below can only mean that the deadline passed.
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

Task<std::expected<SemaphorePermit, Interruption>> CountingSemaphore::take_in_turn(
    const CancelSignal& cancel, Clock& clock, Clock::time_point deadline) const {
    const auto state = m_state;
    auto waiter = std::make_shared<detail::SemaphoreWaiter>();
    {
        std::lock_guard lock(state->mutex);
        if (state->available > 0 && state->line.empty()) {
            --state->available;
            co_return SemaphorePermit(state);
        }
        state->line.push_back(waiter);
    }
    auto waited = co_await run_until(waiter->handed.wait(), cancel, clock, deadline);
    bool granted = false;
    {
        // The lock settles the race with `give_back`: either the waiter was already popped and
        // granted, or it is erased here and can no longer be granted.
        std::lock_guard lock(state->mutex);
        granted = waiter->granted;
        if (!granted) {
            std::erase(state->line, waiter);
        }
    }
    if (waited) {
        co_return SemaphorePermit(state);
    }
    // Example: the deadline wins, but `give_back` had already popped this waiter. Dropping a
    // permit made here runs `give_back` again, which serves the next waiter or raises `available`;
    // otherwise that permit would be lost.
    if (granted) {
        // Handed over just as the wait ended: it goes on to the next in line.
        SemaphorePermit passed_on(state);
    }
    co_return std::unexpected(waited.error());
}

std::size_t CountingSemaphore::available() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->available;
}

std::size_t CountingSemaphore::waiting_in_turn() const {
    // Waiters already granted a permit but not yet resumed are no longer counted.
    std::lock_guard lock(m_state->mutex);
    return m_state->line.size();
}

}  // namespace zuvo::platform
