#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "platform/cancellation.hpp"
#include "platform/clock.hpp"

namespace zuvo::platform {

namespace detail {
struct SemaphoreState;
}

// One permit of a CountingSemaphore; handing it back happens when it is dropped.
class SemaphorePermit {
public:
    SemaphorePermit(SemaphorePermit&& other) noexcept = default;
    SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
    SemaphorePermit(const SemaphorePermit&) = delete;
    SemaphorePermit& operator=(const SemaphorePermit&) = delete;
    ~SemaphorePermit();

private:
    friend class CountingSemaphore;
    explicit SemaphorePermit(std::shared_ptr<detail::SemaphoreState> state) : m_state(std::move(state)) {}
    void give_back();

    std::shared_ptr<detail::SemaphoreState> m_state;
};

// A fixed number of permits, taken without waiting (whoever finds none free is refused at once)
// or by waiting for one to be handed back. Permits may outlive the semaphore. Safe from any thread.
class CountingSemaphore {
public:
    explicit CountingSemaphore(std::size_t permits);

    [[nodiscard]] std::optional<SemaphorePermit> try_take();
    // Waits for a permit as long as it takes.
    [[nodiscard]] Task<SemaphorePermit> take() const;
    // Waits for a permit up to `limit` on `clock`; nothing when none came free in time.
    [[nodiscard]] Task<std::optional<SemaphorePermit>> take_within(Clock& clock, Clock::duration limit) const;
    // Waits in line: a permit handed back goes to the longest waiter of this kind, never to a
    // later one. The wait ends early when `cancel` is cancelled or the deadline passes, and the
    // waiter leaves the line. A permit is only ever waited for this way or taken at once, never
    // by `take` or `take_within` on the same semaphore.
    [[nodiscard]] Task<std::expected<SemaphorePermit, Interruption>> take_in_turn(
        const CancelSignal& cancel, Clock& clock, Clock::time_point deadline) const;
    [[nodiscard]] std::size_t available() const;
    // How many wait in line in `take_in_turn`.
    [[nodiscard]] std::size_t waiting_in_turn() const;

private:
    static std::optional<SemaphorePermit> take_one(const std::shared_ptr<detail::SemaphoreState>& state,
                                                   std::int64_t& returns_seen);

    std::shared_ptr<detail::SemaphoreState> m_state;
};

}  // namespace zuvo::platform
