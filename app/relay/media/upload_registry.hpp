#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/one_shot_cancel.hpp"

namespace zuvo::platform {
class Clock;
}

namespace zuvo::app::relay::media {

// The id was cancelled before its transfer began; nothing is registered for it.
struct AlreadyCancelled {};

using RegistryBegin = std::variant<platform::CancelReceiver, AlreadyCancelled, std::string>;

// The transfers in flight under the ids the interface chose, so that any of them can be stopped
// from anywhere (a cancel command, the idle expiry, the clean-up at exit), and the ids cancelled
// before their transfer began. The managed state `Uploads` is one instance; other transfer
// families keep their own. Ids are checked by the callers, never here.
//
// Any thread may call. One lock guards both maps and is held for map work only, so callers may
// hold their own locks around a call: this lock is always the innermost.
class Uploads {
public:
    static constexpr std::size_t most_active = 64;
    static constexpr std::size_t most_cancelled_early = 64;
    static constexpr std::chrono::seconds cancelled_early_lifetime{60};

    // The ages of early cancels are read from the steady clock, or from the given one.
    Uploads();
    explicit Uploads(std::shared_ptr<const platform::Clock> clock);

    // Registers a transfer about to start: the receiver its runner holds; AlreadyCancelled (the
    // runner must not start); or "Upload is already in progress" / "Uploads are busy".
    RegistryBegin begin(std::string_view id);
    // Stops the active transfer of the id, or remembers the id as cancelled early.
    void cancel(std::string_view id);
    // Called by whoever began the transfer once it has ended: its receiver sees it fired.
    void finish(std::string_view id);
    // Stops every active transfer; early cancels stay.
    void cancel_all();

private:
    std::shared_ptr<const platform::Clock> m_clock;
    std::mutex m_mutex;
    std::unordered_map<std::string, platform::CancelSender> m_active;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_cancelled_early;
};

}  // namespace zuvo::app::relay::media
