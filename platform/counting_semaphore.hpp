#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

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
    [[nodiscard]] std::size_t available() const;

private:
    static std::optional<SemaphorePermit> take_one(const std::shared_ptr<detail::SemaphoreState>& state,
                                                   std::int64_t& returns_seen);

    std::shared_ptr<detail::SemaphoreState> m_state;
};

}  // namespace zuvo::platform
