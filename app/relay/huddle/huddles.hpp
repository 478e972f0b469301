#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/huddle_call.hpp"
#include "platform/watch_cell.hpp"

namespace zuvo::platform {
class Clock;
}

namespace zuvo::app::relay::huddle {

inline constexpr std::string_view invalid_huddle_destination_error = "Invalid Huddle destination";
inline constexpr std::string_view huddle_cancelled_error = "Huddle cancelled";
inline constexpr std::string_view huddles_unavailable_error = "Huddles unavailable";

// A session not touched for longer than this is abandoned.
inline constexpr std::uint64_t huddle_touch_limit_seconds = 20;

// The monotonic second count at the last touch, shared by the registry and the session.
using TouchedSeconds = std::shared_ptr<std::atomic<std::uint64_t>>;

// The one active huddle.
struct ActiveHuddle {
    std::string id;
    // Set to true to ask the session to stop; the session holds a receiver.
    platform::WatchSender cancel;
    // Becomes true once the huddle's task has reported its end.
    platform::WatchReceiver ended;
    TouchedSeconds touched;
};

// The managed state `Huddles`: at most one active huddle. Any thread may call; the lock is held
// only for reads and writes of the slot, never while waiting. A holder that fails leaves the state
// poisoned, and every later use answers "Huddles unavailable".
class Huddles {
public:
    using Slot = std::optional<ActiveHuddle>;

    // Runs `work` on the slot under the lock.
    std::expected<void, std::string> with_slot(const std::function<void(Slot&)>& work);

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    Slot m_slot;
};

// Whether the active huddle's id is `id`, byte for byte; false when none is active, another is,
// or the state is poisoned. A view may write its id in any UUID form, but only the call's
// canonical id is current.
bool huddle_is_current(Huddles& huddles, std::string_view id);

// Asks the active huddle, if any, to stop, without waiting for it; a poisoned state is left
// alone. Closing the main window ends the huddle so.
void huddle_cancel_current(Huddles& huddles);

// Checks a huddle's destination: the community's own origin text when it is not a relay
// origin, else "Invalid Huddle destination" for any id, key or room of the wrong form (a room
// must differ from the parent).
std::expected<void, std::string> check_huddle_destination(const records::Call& call);

// Whole seconds of the clock since its own starting instant, immune to changes of the wall clock.
std::uint64_t monotonic_second_count(const platform::Clock& clock);

// "Huddle cancelled" when the cancel cell holds true or the last touch is more than 20 seconds
// old (a touch that lies ahead counts as now).
std::expected<void, std::string> huddle_still_wanted(const platform::WatchReceiver& cancel,
                                                     const std::atomic<std::uint64_t>& touched,
                                                     const platform::Clock& clock);

}  // namespace zuvo::app::relay::huddle
