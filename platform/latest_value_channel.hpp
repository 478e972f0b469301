#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform {

namespace detail {
template <typename T>
struct LatestValueState {
    explicit LatestValueState(T first) : value(std::move(first)) {}
    std::mutex mutex;
    T value;
    std::int64_t changes = 0;
    bool sender_gone = false;
    WaitQueue changed;
};
}  // namespace detail

// The receiving side of a broadcast of one latest value: it sees the value the sender last sent
// and can wait for a value it needs; once the sender is gone it still sees the last value. Copies
// share the channel; safe from any thread.
template <typename T>
class LatestValueReceiver {
public:
    explicit LatestValueReceiver(std::shared_ptr<detail::LatestValueState<T>> state)
        : m_state(std::move(state)) {}

    [[nodiscard]] T current() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }

    // The first value for which `ready` holds (the current one when it does already), or nothing
    // once the sender is gone while the last value does not.
    Task<std::optional<T>> wait_until(std::function<bool(const T&)> ready) const {
        const auto state = m_state;
        for (;;) {
            std::int64_t next_change = 0;
            {
                const std::lock_guard lock(state->mutex);
                if (ready(state->value)) {
                    co_return state->value;
                }
                if (state->sender_gone) {
                    co_return std::nullopt;
                }
                next_change = state->changes + 1;
            }
            co_await state->changed.wait_for_level(next_change);
        }
    }

private:
    std::shared_ptr<detail::LatestValueState<T>> m_state;
};

// The one sending side. Dropping it tells every receiver that no value will follow.
template <typename T>
class LatestValueSender {
public:
    explicit LatestValueSender(std::shared_ptr<detail::LatestValueState<T>> state)
        : m_state(std::move(state)) {}
    LatestValueSender(LatestValueSender&&) noexcept = default;
    LatestValueSender& operator=(LatestValueSender&& other) noexcept {
        if (this != &other) {
            end();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    LatestValueSender(const LatestValueSender&) = delete;
    LatestValueSender& operator=(const LatestValueSender&) = delete;
    ~LatestValueSender() { end(); }

    void send(T value) const {
        std::int64_t change = 0;
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->value = std::move(value);
            change = ++m_state->changes;
        }
        m_state->changed.release_through(change);
    }

private:
    void end() {
        if (m_state == nullptr) {
            return;
        }
        std::int64_t change = 0;
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->sender_gone = true;
            change = ++m_state->changes;
        }
        m_state->changed.release_through(change);
        m_state.reset();
    }

    std::shared_ptr<detail::LatestValueState<T>> m_state;
};

template <typename T>
std::pair<LatestValueSender<T>, LatestValueReceiver<T>> make_latest_value_channel(T first) {
    auto state = std::make_shared<detail::LatestValueState<T>>(std::move(first));
    return {LatestValueSender<T>(state), LatestValueReceiver<T>(state)};
}

}  // namespace zuvo::platform
