/*
 * Looks up and ends what the huddle window's shared state holds, working through
 * HuddleWindow::with_entry so that reads and changes happen under its lock. The two lookups answer
 * only for a view in the connected phase and hand out copies or a plain bool, never references
 * into the entry. Closing empties the entry and destroys the window in one locked step; the task
 * form carries that same step to the main thread.
 */
#include "app/huddle_window/huddle_window.hpp"

#include <functional>

#include "platform/shell/main_thread_work.hpp"

namespace zuvo::app::huddle_window {

namespace shell = platform::shell;

std::optional<ConnectedView> huddle_window_connected_view(HuddleWindow& host) {
    auto connected = host.with_entry([](HuddleWindow::Entry& entry) -> std::optional<ConnectedView> {
        if (!entry || entry->view.phase != phase_connected) {
            return std::nullopt;
        }
        return ConnectedView{entry->view.id, entry->actions};
    });
    // Two layers fold into one here: a poisoned state gives an error and an unconnected view gives
    // an empty optional, and the caller gets nullopt for both.
    return connected ? std::move(*connected) : std::nullopt;
}

bool huddle_window_has_attachment(HuddleWindow& host, std::string_view source, std::string_view name) {
    auto found = host.with_entry([source, name](const HuddleWindow::Entry& entry) {
        if (!entry || entry->view.phase != phase_connected || !entry->view.discussion) {
            return false;
        }
        for (const records::DiscussionRow& row : entry->view.discussion->rows) {
            for (const records::DiscussionAttachment& attachment : row.attachments) {
                // An attachment without a source never matches, even when the caller passes an
                // empty source.
                if (attachment.source && *attachment.source == source &&
                    attachment.name.value_or(std::string()) == name) {
                    return true;
                }
            }
        }
        return false;
    });
    return found && *found;
}

void close_huddle_window(shell::WindowShell& shell, HuddleWindow& host, std::string_view id) {
    // The destroy request is made under the lock; the destruction handlers take only their own.
    static_cast<void>(host.with_entry([&shell, id](HuddleWindow::Entry& entry) {
        // A late close for a huddle already replaced by another must not take down the new one's
        // window. An empty entry does not stop the call, so a window left without state is still
        // destroyed.
        if (entry && entry->view.id != id) {
            return;
        }
        entry.reset();
        if (shell.find_window(shell::huddle_window_label)) {
            static_cast<void>(shell.destroy_window(shell::huddle_window_label));
        }
    }));
}

boost::asio::awaitable<void> close_huddle_window_from_task(shell::WindowShell& shell,
                                                           std::shared_ptr<HuddleWindow> host,
                                                           std::string id) {
    // Named, not a temporary of the co_await expression: g++ 12 destroys such captures twice.
    std::function<void()> work = [&shell, host = std::move(host), id = std::move(id)] {
        close_huddle_window(shell, *host, id);
    };
    co_await shell::run_on_main_thread(shell, std::move(work));
}

}  // namespace zuvo::app::huddle_window
