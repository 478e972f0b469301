/*
 * Guards the slot of the active huddle with one mutex and answers whether a session may begin or
 * go on. Every access to the slot goes through `with_slot`, so currency checks and cancelling see
 * it whole and share its poisoning. The destination check works on the call alone, and the
 * liveness check reads only the cancel cell, the touch count and the clock, so neither takes the
 * lock.
 */
#include "app/relay/huddle/huddles.hpp"

#include <chrono>

#include "app/relay/client/relay_origin.hpp"
#include "core/text/hex.hpp"
#include "core/text/uuid_text.hpp"
#include "platform/clock.hpp"

namespace zuvo::app::relay::huddle {

std::expected<void, std::string> Huddles::with_slot(const std::function<void(Slot&)>& work) {
    const std::lock_guard lock(m_mutex);
    if (m_poisoned) {
        return std::unexpected(std::string(huddles_unavailable_error));
    }
    try {
        work(m_slot);
    } catch (...) {
        // Set while the lock is still held, as the work may have left the slot half changed. This
        // caller gets the exception itself; later callers get the error.
        m_poisoned = true;
        throw;
    }
    return {};
}

bool huddle_is_current(Huddles& huddles, std::string_view id) {
    bool current = false;
    // On a poisoned state the work does not run, so `current` stays false and the error needs no
    // handling.
    static_cast<void>(huddles.with_slot([&](Huddles::Slot& slot) { current = slot && slot->id == id; }));
    return current;
}

void huddle_cancel_current(Huddles& huddles) {
    static_cast<void>(huddles.with_slot([](Huddles::Slot& slot) {
        if (slot) {
            slot->cancel.set(true);
        }
    }));
}

std::expected<void, std::string> check_huddle_destination(const records::Call& call) {
    if (auto origin = parse_relay_origin(call.community); !origin) {
        return std::unexpected(std::move(origin.error()));
    }
    const bool room_fits = !call.room || (text::is_lowercase_uuid(*call.room) && *call.room != call.parent);
    if (!text::is_lowercase_uuid(call.id) || !text::is_lowercase_uuid(call.parent) ||
        !text::is_lower_hex(call.viewer, 64) || !room_fits) {
        return std::unexpected(std::string(invalid_huddle_destination_error));
    }
    return {};
}

std::uint64_t monotonic_second_count(const platform::Clock& clock) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::expected<void, std::string> huddle_still_wanted(const platform::WatchReceiver& cancel,
                                                     const std::atomic<std::uint64_t>& touched,
                                                     const platform::Clock& clock) {
    const std::uint64_t now = monotonic_second_count(clock);
    const std::uint64_t last = touched.load();
    // Unsigned, so a touch ahead of `now` would wrap to a huge age without this test. With `now`
    // at 100, a touch at 80 gives 20 and passes, while one at 79 gives 21 and cancels.
    const std::uint64_t age = now > last ? now - last : 0;
    if (cancel.value() || age > huddle_touch_limit_seconds) {
        return std::unexpected(std::string(huddle_cancelled_error));
    }
    return {};
}

}  // namespace zuvo::app::relay::huddle
