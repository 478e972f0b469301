/*
 * Converts clock readings to whole seconds; relay_seconds_at takes the time as an argument, so a
 * caller can supply its own clock.
 */
#include "app/relay/client/relay_clock.hpp"

#include "app/records/fixed_failure_texts.hpp"

namespace zuvo::app::relay {

std::expected<std::uint64_t, std::string> relay_seconds_at(std::chrono::system_clock::time_point now) {
    const auto since_epoch = now.time_since_epoch();
    // Tested before the cast, which truncates toward zero: half a second before the epoch would
    // otherwise pass as 0.
    if (since_epoch < std::chrono::system_clock::duration::zero()) {
        return std::unexpected(std::string(records::system_clock_unavailable_text));
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

std::expected<std::uint64_t, std::string> relay_now() {
    return relay_seconds_at(std::chrono::system_clock::now());
}

}  // namespace zuvo::app::relay
