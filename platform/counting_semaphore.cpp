#include "platform/counting_semaphore.hpp"

#include <mutex>

namespace zuvo::platform {

namespace detail {
struct SemaphoreState {
    std::mutex mutex;
    std::size_t available = 0;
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
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->available;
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

std::size_t CountingSemaphore::available() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->available;
}

}  // namespace zuvo::platform
