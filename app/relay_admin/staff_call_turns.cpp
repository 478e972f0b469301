/*
 * Bounds how many staff calls run and wait with one process-wide semaphore and counter: a caller
 * takes a free turn at once, or else counts itself in and either gives up or suspends until a turn
 * is free.
 */
#include "app/relay_admin/staff_call_turns.hpp"

#include <atomic>
#include <utility>

namespace zuvo::app::relay_admin {
namespace {

struct StaffCallLine {
    platform::CountingSemaphore turns{staff_calls_at_once};
    std::atomic<std::size_t> waiting{0};
};

StaffCallLine& staff_call_line() {
    static StaffCallLine line;
    return line;
}

// One place at the end of the line, left when the wait ends or is dropped.
class PlaceInLine {
public:
    explicit PlaceInLine(std::atomic<std::size_t>& waiting)
        : m_waiting(waiting), m_waiting_ahead(waiting.fetch_add(1)) {}
    PlaceInLine(const PlaceInLine&) = delete;
    PlaceInLine& operator=(const PlaceInLine&) = delete;
    ~PlaceInLine() { m_waiting.fetch_sub(1); }

    [[nodiscard]] std::size_t waiting_ahead() const { return m_waiting_ahead; }

private:
    std::atomic<std::size_t>& m_waiting;
    std::size_t m_waiting_ahead;
};

}  // namespace

platform::Task<std::optional<StaffCallTurn>> wait_for_staff_call_turn() {
    StaffCallLine& line = staff_call_line();
    if (auto turn = line.turns.try_take()) {
        co_return std::move(*turn);
    }
    const PlaceInLine place(line.waiting);
    // The number ahead is the count before this call was added: with 16 waiting, the next one sees
    // 16 and leaves, its destructor lowering the count again.
    if (place.waiting_ahead() >= staff_calls_waiting) {
        co_return std::nullopt;
    }
    auto taking = line.turns.take();
    co_return co_await std::move(taking);
}

}  // namespace zuvo::app::relay_admin
