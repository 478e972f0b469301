#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/runtime.hpp"

namespace zuvo::platform {

// Coroutines waiting for a level that only rises: a wait for level L ends once the queue has
// been released through L or beyond (at once when it already has been). The building block of
// cancel signals and of clocks that tests move by hand. Safe to use from any thread; a waiter is
// resumed on its own executor. A waiter whose operation is cancelled ends with
// asio::error::operation_aborted.
class WaitQueue {
public:
    WaitQueue();

    Task<void> wait_for_level(std::int64_t level) const;
    void release_through(std::int64_t level) const;
    [[nodiscard]] std::int64_t released_level() const;
    // The lowest level a waiter is waiting for, if any waits.
    [[nodiscard]] std::optional<std::int64_t> lowest_waiting_level() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::platform
