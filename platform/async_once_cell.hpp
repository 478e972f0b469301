#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/runtime.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform {

// A value made once, by whichever caller comes first, while the others wait for it. One filler
// runs at a time; a filler that fails, throws or is abandoned (its caller went away) leaves the
// cell empty, and the next waiter runs its own. Once filled the value never changes. Copies
// share the cell; safe from any thread.
template <typename T>
class AsyncOnceCell {
public:
    AsyncOnceCell() : m_state(std::make_shared<State>()) {}

    [[nodiscard]] std::optional<T> get() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->value;
    }

    // The value, or the failure of this caller's own filler. `filler` is called only when the
    // cell is empty and no other filler runs; a failure is given to this caller alone.
    template <typename Failure>
    Task<std::expected<T, Failure>> get_or_fill(
        std::function<Task<std::expected<T, Failure>>()> filler) const {
        const std::shared_ptr<State> state = m_state;
        for (;;) {
            std::int64_t next_end = 0;
            {
                const std::lock_guard lock(state->mutex);
                if (state->value) {
                    co_return *state->value;
                }
                if (!state->filling) {
                    state->filling = true;
                    break;
                }
                next_end = state->fillers_ended + 1;
            }
            co_await state->filler_ended.wait_for_level(next_end);
        }
        const FillerTurn turn(state);
        auto filled = co_await filler();
        if (filled) {
            const std::lock_guard lock(state->mutex);
            state->value = *filled;
        }
        co_return filled;
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool filling = false;
        std::int64_t fillers_ended = 0;
        WaitQueue filler_ended;
    };

    // Ends a filler's turn however the filler ends, so the cell is never left marked as filling.
    class FillerTurn {
    public:
        explicit FillerTurn(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        FillerTurn(const FillerTurn&) = delete;
        FillerTurn& operator=(const FillerTurn&) = delete;
        ~FillerTurn() {
            std::int64_t ended = 0;
            {
                const std::lock_guard lock(m_state->mutex);
                m_state->filling = false;
                ended = ++m_state->fillers_ended;
            }
            m_state->filler_ended.release_through(ended);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::platform
