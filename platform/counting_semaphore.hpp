#pragma once

#include <cstddef>
#include <memory>
#include <optional>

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

// A fixed number of permits, taken without waiting: whoever finds none free is refused at once.
// Permits may outlive the semaphore. Safe from any thread.
class CountingSemaphore {
public:
    explicit CountingSemaphore(std::size_t permits);

    [[nodiscard]] std::optional<SemaphorePermit> try_take();
    [[nodiscard]] std::size_t available() const;

private:
    std::shared_ptr<detail::SemaphoreState> m_state;
};

}  // namespace zuvo::platform
