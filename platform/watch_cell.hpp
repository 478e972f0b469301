#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/runtime.hpp"

namespace zuvo::platform {

namespace detail {
struct WatchCellState;
}

class WatchSender;
class WatchReceiver;
// A new cell holding `initial`: one sender, and a receiver from which any number are copied.
std::pair<WatchSender, WatchReceiver> make_watch_cell(bool initial);

// A receiving end of a watch cell of a boolean. Each copy remembers which changes it has seen,
// so a wait ends at the first change (or the closing) after the ones this copy has seen.
// Safe to use from any thread; one copy is used by one task at a time.
class WatchReceiver {
public:
    [[nodiscard]] bool value() const;
    // True once the sending end is gone.
    [[nodiscard]] bool is_closed() const;
    // True when a change or the closing has happened that this copy has not yet seen.
    [[nodiscard]] bool has_unseen_change() const;
    // Ends at the next unseen change or at the closing (at once when one is pending), and marks it
    // seen. A cancelled wait ends with operation_aborted and leaves it unseen.
    Task<void> changed();

private:
    friend class WatchSender;
    friend std::pair<WatchSender, WatchReceiver> make_watch_cell(bool initial);
    WatchReceiver(std::shared_ptr<detail::WatchCellState> state, std::int64_t seen)
        : m_state(std::move(state)), m_seen(seen) {}

    std::shared_ptr<detail::WatchCellState> m_state;
    std::int64_t m_seen;
};

// The sending end: setting a value wakes every waiting receiver; dropping it closes the cell,
// which wakes them too.
class WatchSender {
public:
    WatchSender(WatchSender&& other) noexcept = default;
    WatchSender& operator=(WatchSender&& other) noexcept;
    WatchSender(const WatchSender&) = delete;
    WatchSender& operator=(const WatchSender&) = delete;
    ~WatchSender();

    void set(bool value) const;
    [[nodiscard]] bool value() const;
    // A receiver that has seen everything up to now.
    [[nodiscard]] WatchReceiver receiver() const;

private:
    friend std::pair<WatchSender, WatchReceiver> make_watch_cell(bool initial);
    explicit WatchSender(std::shared_ptr<detail::WatchCellState> state) : m_state(std::move(state)) {}
    void close();

    std::shared_ptr<detail::WatchCellState> m_state;
};

}  // namespace zuvo::platform
