/*
 * Builds the two callbacks the shell runs for the huddle window: one decides what a close request
 * does, the other reports that the window is gone. Both answer to the main window's page over an
 * actions channel and leave the sending to the blocking executor. The close handler reads the
 * shared state at each request, whereas the destruction handler keeps the id and channel of the
 * open that attached it.
 */
#include "app/huddle_window/huddle_window_handlers.hpp"

#include <boost/asio/post.hpp>

#include <mutex>
#include <optional>

#include "app/desktop/desktop_blocking_steps.hpp"
#include "app/records/huddle_action.hpp"

namespace zuvo::app::huddle_window {
namespace {

namespace shell = platform::shell;

// The channel a destruction handler reports on, taken out once.
struct OneShotActions {
    std::mutex mutex;
    std::optional<shell::EventChannel> actions;
};

}  // namespace

shell::CloseRequestHandler huddle_close_request_handler(shell::WindowShell& window_shell,
                                                        std::shared_ptr<HuddleWindow> host,
                                                        boost::asio::any_io_executor blocking) {
    return [&window_shell, host = std::move(host), blocking = std::move(blocking)] {
        // Works on a copy of the id and channel, so the state's lock is already released when the
        // window is hidden.
        auto connected = huddle_window_connected_view(*host);
        if (!connected) {
            return shell::CloseDecision::Close;
        }
        static_cast<void>(window_shell.hide_window(shell::huddle_window_label));
        desktop::send_huddle_minimize(blocking, std::move(connected->id),
                                      [actions = std::move(connected->actions)](std::string message) {
                                          actions.send(json::WrittenJson(std::move(message)));
                                          return true;
                                      });
        return shell::CloseDecision::KeepOpen;
    };
}

shell::DestructionHandler huddle_destruction_handler(std::string id, shell::EventChannel actions,
                                                     boost::asio::any_io_executor blocking) {
    // Shared, so that copies of the handler use one slot and a repeated call finds it empty.
    auto slot = std::make_shared<OneShotActions>();
    slot->actions = std::move(actions);
    return [id = std::move(id), slot, blocking = std::move(blocking)] {
        std::optional<shell::EventChannel> taken;
        {
            const std::lock_guard lock(slot->mutex);
            // Moving out of an optional leaves it engaged; the exchange really empties it, which
            // is what makes the report go out once.
            taken = std::exchange(slot->actions, std::nullopt);
        }
        if (!taken) {
            return;
        }
        // Posted after the slot's lock is released, so the thread that destroys the window does
        // not wait for the send.
        boost::asio::post(blocking, [id, actions = std::move(*taken)] {
            try {
                actions.send(json::WrittenJson(
                    records::encode_huddle_action_message({id, records::Action::Closed, std::nullopt})));
            } catch (...) {
                // A page that has gone is not told.
            }
        });
    };
}

}  // namespace zuvo::app::huddle_window
