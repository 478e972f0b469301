#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include "app/records/huddle_view.hpp"

#include "platform/shell/shell.hpp"

// The managed state `HuddleWindow`: what the huddle window shows and the two channels between the
// pages. Touched by the huddle window commands (the synchronous ones and the window handlers on
// the main thread, `huddle_window_open` briefly on a runtime worker) and by the end of a huddle
// through the main thread. The lock is held only for short work and never while waiting for
// another thread; it is never held together with the `Huddles` lock.
namespace zuvo::app::huddle_window {

inline constexpr std::string_view huddle_window_unavailable_text = "Huddle window unavailable";
inline constexpr std::string_view wrong_huddle_window_text = "Wrong Huddle window";
inline constexpr std::string_view huddle_ended_text = "This Huddle has ended";
inline constexpr std::string_view huddle_window_page = "huddle.html";
inline constexpr std::string_view huddle_window_title = "Huddle \u2014 Zuvo";

inline constexpr std::string_view phase_incoming = "incoming";
inline constexpr std::string_view phase_connecting = "connecting";
inline constexpr std::string_view phase_connected = "connected";

struct HuddleWindowEntry {
    // The last view the main window sent that passed the presentation limits.
    records::View view;
    // To the main window's page, from the latest `huddle_window_open`.
    platform::shell::EventChannel actions;
    // To the huddle window's page, from the latest `huddle_window_watch`.
    std::optional<platform::shell::EventChannel> watcher;
};

class HuddleWindow {
public:
    using Entry = std::optional<HuddleWindowEntry>;

    // Runs `work` on the entry under the lock; "Huddle window unavailable" once a holder has failed
    // (thrown), which leaves the state poisoned for good.
    template <typename Work>
    auto with_entry(Work&& work) -> std::expected<decltype(work(std::declval<Entry&>())), std::string> {
        const std::lock_guard lock(m_mutex);
        if (m_poisoned) {
            return std::unexpected(std::string(huddle_window_unavailable_text));
        }
        try {
            if constexpr (std::is_void_v<decltype(work(m_entry))>) {
                work(m_entry);
                return {};
            } else {
                return std::expected<decltype(work(m_entry)), std::string>(std::in_place, work(m_entry));
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    Entry m_entry;
};

// The huddle id and a second handle of `actions` while the shown view is "connected"; nothing
// otherwise, also when the state is poisoned or empty.
struct ConnectedView {
    std::string id;
    platform::shell::EventChannel actions;
};
std::optional<ConnectedView> huddle_window_connected_view(HuddleWindow& host);

// Whether the connected huddle's discussion lists an attachment with this `source` and this
// `name` (an attachment without a name matches only an empty one), byte for byte; false while
// the huddle is not connected, without a discussion, or when the state is poisoned. The check by
// which the huddle window may save a file.
bool huddle_window_has_attachment(HuddleWindow& host, std::string_view source, std::string_view name);

// Ends the window for the huddle `id`: unless the window shows another huddle, empties the state
// and destroys the window, which goes at once without a close request (its destruction handlers
// report it). Never fails. Main thread only.
void close_huddle_window(platform::shell::WindowShell& shell, HuddleWindow& host, std::string_view id);

// The same from any other thread: the whole of it is posted to the main thread, and the task
// resumes once it has run there (or the loop ended without running it).
boost::asio::awaitable<void> close_huddle_window_from_task(platform::shell::WindowShell& shell,
                                                           std::shared_ptr<HuddleWindow> host,
                                                           std::string id);

}  // namespace zuvo::app::huddle_window
