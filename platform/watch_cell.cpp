/*
 * Shares a boolean between one sending end and its receivers, which can wait for it to change.
 * Both ends point to one state whose mutex guards value, closed flag and version. The sender
 * writes through advance, which then releases the wait queue, and a receiver compares the version
 * with the number it last saw. Closing takes the same path and keeps the last value readable.
 */
#include "platform/watch_cell.hpp"

#include <mutex>

#include "platform/wait_queue.hpp"

namespace zuvo::platform {

namespace detail {

// Every change and the closing raise the version by one; the queue is released through it, so a
// receiver that has seen version V waits for level V + 1.
struct WatchCellState {
    mutable std::mutex mutex;
    bool value = false;
    bool closed = false;
    std::int64_t version = 0;
    WaitQueue changes;

    std::int64_t current_version() const {
        const std::lock_guard lock(mutex);
        return version;
    }

    void advance(bool new_value, bool closing) {
        std::int64_t reached = 0;
        {
            const std::lock_guard lock(mutex);
            // Closing is final: later calls change neither value nor version.
            if (closed) {
                return;
            }
            value = new_value;
            closed = closing;
            reached = ++version;
        }
        // Two threads may get here out of order; releasing 5 after 6 does no harm, because the
        // level only rises.
        changes.release_through(reached);
    }
};

}  // namespace detail

std::pair<WatchSender, WatchReceiver> make_watch_cell(bool initial) {
    auto state = std::make_shared<detail::WatchCellState>();
    state->value = initial;
    // Matches the starting version, so a receiver that has seen 0 waits for level 1.
    state->changes.release_through(0);
    return {WatchSender(state), WatchReceiver(state, 0)};
}

bool WatchReceiver::value() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->value;
}

bool WatchReceiver::is_closed() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

bool WatchReceiver::has_unseen_change() const {
    return m_state->current_version() > m_seen;
}

Task<void> WatchReceiver::changed() {
    auto state = m_state;
    co_await state->changes.wait_for_level(m_seen + 1);
    // Takes the newest version, so changes made meanwhile count as one: a receiver at 3 that wakes
    // at 6 next waits for 7. No version follows the closing, so a loop must check is_closed before
    // waiting again.
    m_seen = state->current_version();
}

WatchSender& WatchSender::operator=(WatchSender&& other) noexcept {
    if (this != &other) {
        // Without this, receivers of the cell being replaced would not learn that its sender is
        // gone.
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

WatchSender::~WatchSender() {
    close();
}

void WatchSender::close() {
    // A moved-from sender holds no state and so closes nothing.
    if (m_state != nullptr) {
        const bool last = value();
        m_state->advance(last, true);
        m_state.reset();
    }
}

void WatchSender::set(bool value) const {
    m_state->advance(value, false);
}

bool WatchSender::value() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->value;
}

WatchReceiver WatchSender::receiver() const {
    return WatchReceiver(m_state, m_state->current_version());
}

}  // namespace zuvo::platform
