#pragma once

#include <functional>

#include "app/records/huddle_call.hpp"
#include "app/records/huddle_update.hpp"
#include "app/relay/huddle/huddle_audio.hpp"
#include "app/relay/huddle/huddle_relay.hpp"
#include "app/relay/huddle/huddles.hpp"
#include "core/crypto/random_source.hpp"
#include "platform/clock.hpp"
#include "platform/watch_cell.hpp"

namespace zuvo::app::relay::huddle {

inline constexpr std::string_view huddle_view_closed_error = "Huddle view closed";

// Delivers one update to the interface; false when it could not be written or the interface has
// gone.
using HuddleUpdates = std::function<bool(const records::HuddleUpdate&)>;

// What one huddle session works with, from the huddle task.
struct HuddleSessionContext {
    records::Call call;
    HuddleRelay relay;
    HuddleTlsSource tls;
    HuddleUpdates updates;
    platform::WatchReceiver cancel;
    TouchedSeconds touched;
    // Every time limit, wait and tick of the session.
    platform::Clock* clock = nullptr;
    // The jitter of reconnection waits.
    crypto::RandomSource* random = nullptr;

    [[nodiscard]] std::expected<void, std::string> still_wanted() const {
        return huddle_still_wanted(cancel, *touched, *clock);
    }
};

}  // namespace zuvo::app::relay::huddle
