/*
 * Carries out what the two pages ask of the huddle window, with the HuddleWindow entry as the
 * shared state between them. Opening stores a validated view, then makes and shows the window on
 * the main thread; updates replace that view and pass it to the watcher channel, while actions
 * from the huddle window travel back over the actions channel. Arguments are read first, then the
 * caller's label is checked, and only then is state or window touched. Requests are matched to the
 * shown huddle by id, so a late one cannot change its successor.
 */
#include "app/huddle_window/huddle_window_commands.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/huddle_window/discussion_pane.hpp"
#include "app/huddle_window/huddle_action_text.hpp"
#include "app/huddle_window/huddle_window.hpp"
#include "app/huddle_window/huddle_window_handlers.hpp"
#include "app/records/huddle_action.hpp"
#include "app/records/huddle_presentation.hpp"
#include "app/relay/huddle/huddles.hpp"
#include "core/expected_macros.hpp"
#include "platform/shell/main_thread_work.hpp"

namespace zuvo::app::huddle_window {
namespace {

namespace shell = platform::shell;
using dispatch::CommandInvocation;
using dispatch::CommandResult;

// Succeeds only when the calling window's label equals `label` exactly; a failure to determine the
// calling window is passed on as it is.
std::expected<void, std::string> called_from(const CommandInvocation& invocation, std::string_view label) {
    ZUVO_ASSIGN_OR_RETURN(const dispatch::CallingWindow window, invocation.calling_window());
    if (window.label != label) {
        return std::unexpected(std::string(wrong_huddle_window_text));
    }
    return {};
}

bool huddle_window_exists(const shell::WindowShell& window_shell) {
    return window_shell.find_window(shell::huddle_window_label).has_value();
}

// What `huddle_window_open` does on the main thread once the state holds the new view: the window
// made or found, its handlers, the check that the huddle is still on, then showing it.
struct OpenOnMainThread {
    // A plain pointer, so the shell has to outlive the posted work; the shared pointers below keep
    // the two states alive by themselves.
    shell::WindowShell* window_shell;
    std::shared_ptr<HuddleWindow> host;
    std::shared_ptr<relay::huddle::Huddles> huddles;
    boost::asio::any_io_executor blocking;
    std::string id;
    shell::EventChannel actions;
    bool incoming;
    bool visible;

    std::expected<void, std::string> operator()() const {
        shell::WindowShell& window = *window_shell;
        // On a repeated open the window is already there, so its size is kept and no second close
        // handler is added.
        if (!huddle_window_exists(window)) {
            ZUVO_RETURN_IF_ERROR(window.create_window({
                .label = std::string(shell::huddle_window_label),
                .page = std::string(huddle_window_page),
                .title = std::string(huddle_window_title),
                .inner_size = {520, 560},
                .minimum_inner_size = {360, 400},
                .centred = true,
                .visible = visible,
            }));
            ZUVO_RETURN_IF_ERROR(window.on_window_close_requested(
                shell::huddle_window_label, huddle_close_request_handler(window, host, blocking)));
        }
        // Attached before the check below, so that a window closed by that check is also reported
        // on this call's channel.
        ZUVO_RETURN_IF_ERROR(window.on_window_destroyed(shell::huddle_window_label,
                                                        huddle_destruction_handler(id, actions, blocking)));
        // The huddle may have ended between storing the view and this point, and its own close may
        // have run before the window existed. An incoming huddle is exempt from the check.
        if (!incoming && !relay::huddle::huddle_is_current(*huddles, id)) {
            // Closing goes by id: if another open has meanwhile stored a different huddle, that
            // one stays, and this call still answers that its huddle has ended.
            close_huddle_window(window, *host, id);
            return std::unexpected(std::string(huddle_ended_text));
        }
        if (visible) {
            ZUVO_RETURN_IF_ERROR(window.show_window(shell::huddle_window_label));
            ZUVO_RETURN_IF_ERROR(window.focus_window(shell::huddle_window_label));
        }
        return {};
    }
};

}  // namespace

boost::asio::awaitable<CommandResult> huddle_window_open(CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<HuddleWindow>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto huddles, invocation.state<relay::huddle::Huddles>("huddles"));
    ZUVO_CO_ASSIGN_OR_RETURN(records::View view, invocation.argument<records::View>("view"));
    ZUVO_CO_ASSIGN_OR_RETURN(shell::EventChannel actions, invocation.channel("actions"));
    ZUVO_CO_ASSIGN_OR_RETURN(const std::optional<bool> visible,
                             invocation.optional_argument<bool>("visible"));
    ZUVO_CO_RETURN_IF_ERROR(called_from(invocation, shell::main_window_label));
    ZUVO_CO_RETURN_IF_ERROR(records::huddle_presentation_validate(view));
    const bool incoming = view.phase == phase_incoming;
    // Built before the entry takes over `view` and `actions`, because both are moved from below;
    // the id and the channel are copied here while they are still whole.
    OpenOnMainThread open{
        &invocation.shell(),   host, huddles, invocation.runtime().blocking, view.id, actions, incoming,
        visible.value_or(true)};
    // Replaces the whole entry but carries the watcher over, so a huddle page that is already
    // watching gets the new view at once and goes on receiving updates without watching again. The
    // view is encoded before it is moved.
    ZUVO_CO_RETURN_IF_ERROR(host->with_entry([&](HuddleWindow::Entry& entry) {
        std::optional<shell::EventChannel> watcher;
        if (entry && entry->watcher) {
            entry->watcher->send(json::WrittenJson(records::encode_huddle_view(view)));
            watcher = entry->watcher;
        }
        entry = HuddleWindowEntry{std::move(view), std::move(actions), std::move(watcher)};
    }));
    // The window work is the main thread's; the state's lock is not held while it runs. A loop that
    // ended before running it leaves no outcome, which is no success.
    auto opened = std::make_shared<std::optional<std::expected<void, std::string>>>();
    // Named, not a temporary of the co_await expression: g++ 12 destroys such captures twice.
    std::function<void()> work = [open = std::move(open), opened] { *opened = open(); };
    co_await shell::run_on_main_thread(invocation.shell(), std::move(work));
    // The outer optional is filled only by the work itself, so empty means it never ran, while a
    // filled one holds the success or error of the window steps.
    if (!*opened) {
        co_return std::unexpected(std::string(huddle_window_unavailable_text));
    }
    ZUVO_CO_RETURN_IF_ERROR(**opened);
    co_return nullptr;
}

// Replaces the shown view, or ends the window when `view` is absent. An id that is not the shown
// huddle's is answered with success and changes nothing, since updates may arrive after the window
// has moved on.
CommandResult huddle_window_update(CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<HuddleWindow>("host"));
    ZUVO_ASSIGN_OR_RETURN(const std::string id, invocation.argument<std::string>("id"));
    ZUVO_ASSIGN_OR_RETURN(std::optional<records::View> view,
                          invocation.optional_argument<records::View>("view"));
    ZUVO_RETURN_IF_ERROR(called_from(invocation, shell::main_window_label));
    if (view) {
        ZUVO_RETURN_IF_ERROR(records::huddle_presentation_validate(*view));
        // The id inside the view must agree with the separate one, otherwise the entry would
        // change to another huddle under the id that was matched.
        if (view->id != id) {
            return std::unexpected(std::string(huddle_presentation_changed_text));
        }
    }
    shell::WindowShell& window = invocation.shell();
    // Window operations and channel sends happen under the lock, on the main thread.
    auto updated = host->with_entry([&](HuddleWindow::Entry& entry) -> std::expected<void, std::string> {
        if (!entry || entry->view.id != id) {
            return {};
        }
        if (!view) {
            // Emptied before the window is destroyed, so the state no longer shows the huddle even
            // when destroying fails and the error is returned.
            entry.reset();
            if (huddle_window_exists(window)) {
                ZUVO_RETURN_IF_ERROR(window.destroy_window(shell::huddle_window_label));
            }
            return {};
        }
        // Copied before the discussion is adjusted below: the watcher gets what the main window
        // sent, while the entry keeps the merged form.
        const records::View as_sent = *view;
        // A closed pane drops the discussion. An open pane sent without one keeps the stored
        // discussion, so huddle_window_has_attachment still finds its rows; for example, an update
        // that only changes the level leaves the attachments known.
        if (!view->discussion_open) {
            view->discussion.reset();
        } else if (!view->discussion && entry->view.discussion) {
            view->discussion = *entry->view.discussion;
        }
        // Resizes only when the discussion appears or goes. From none to some widens the window
        // and from some to some leaves the person's size alone. The comparison needs the old view,
        // so it comes before the entry is replaced, and a failed resize leaves the old view stored
        // and the watcher untold.
        if (entry->view.discussion.has_value() != view->discussion.has_value() &&
            huddle_window_exists(window)) {
            ZUVO_RETURN_IF_ERROR(resize_for_discussion(window, view->discussion.has_value()));
        }
        if (entry->watcher) {
            entry->watcher->send(json::WrittenJson(records::encode_huddle_view(as_sent)));
        }
        entry->view = std::move(*view);
        return {};
    });
    // The first check unwraps a poisoned state, the second the error returned by the work itself.
    ZUVO_ASSIGN_OR_RETURN(const auto outcome, std::move(updated));
    ZUVO_RETURN_IF_ERROR(outcome);
    return nullptr;
}

CommandResult huddle_window_hide(CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<HuddleWindow>("host"));
    ZUVO_ASSIGN_OR_RETURN(const std::string id, invocation.argument<std::string>("id"));
    ZUVO_RETURN_IF_ERROR(called_from(invocation, shell::main_window_label));
    // The answer is copied out and the lock released before the window is hidden. Another huddle's
    // id, or no entry, gives false and the command succeeds without doing anything.
    ZUVO_ASSIGN_OR_RETURN(const bool shown, host->with_entry([&id](const HuddleWindow::Entry& entry) {
        return entry && entry->view.id == id;
    }));
    if (shown && huddle_window_exists(invocation.shell())) {
        ZUVO_RETURN_IF_ERROR(invocation.shell().hide_window(shell::huddle_window_label));
    }
    return nullptr;
}

// Closes a window whose huddle has not yet connected and leaves a connected one alone.
CommandResult huddle_window_reset_incoming(CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<HuddleWindow>("host"));
    ZUVO_RETURN_IF_ERROR(called_from(invocation, shell::main_window_label));
    // Only the id is taken out here, because close_huddle_window locks the same mutex, which is
    // not recursive; calling it from inside the work would deadlock.
    const auto waiting = host->with_entry([](const HuddleWindow::Entry& entry) -> std::optional<std::string> {
        if (entry && (entry->view.phase == phase_incoming || entry->view.phase == phase_connecting)) {
            return entry->view.id;
        }
        return std::nullopt;
    });
    // The outer test covers a poisoned state, the inner one an empty or connected entry. The close
    // then compares the id again under its own lock.
    if (waiting && *waiting) {
        close_huddle_window(invocation.shell(), *host, **waiting);
    }
    return nullptr;
}

CommandResult huddle_window_watch(CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<HuddleWindow>("host"));
    ZUVO_ASSIGN_OR_RETURN(shell::EventChannel updates, invocation.channel("updates"));
    ZUVO_RETURN_IF_ERROR(called_from(invocation, shell::huddle_window_label));
    auto watched =
        host->with_entry([&updates](HuddleWindow::Entry& entry) -> std::expected<void, std::string> {
            if (!entry) {
                return std::unexpected(std::string(huddle_ended_text));
            }
            // The current view is sent and the channel stored under one lock, so no update can
            // slip in between: the page starts from the full view and then receives each later
            // one. The send comes first because the channel is moved away next.
            updates.send(json::WrittenJson(records::encode_huddle_view(entry->view)));
            entry->watcher = std::move(updates);
            return {};
        });
    ZUVO_ASSIGN_OR_RETURN(const auto outcome, std::move(watched));
    ZUVO_RETURN_IF_ERROR(outcome);
    return nullptr;
}

CommandResult huddle_window_action(CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<HuddleWindow>("host"));
    ZUVO_ASSIGN_OR_RETURN(const std::string id, invocation.argument<std::string>("id"));
    ZUVO_ASSIGN_OR_RETURN(const records::Action action, records::read_huddle_action(invocation.arguments()));
    ZUVO_ASSIGN_OR_RETURN(std::optional<std::string> text, invocation.optional_argument<std::string>("text"));
    ZUVO_RETURN_IF_ERROR(called_from(invocation, shell::huddle_window_label));
    // Runs before the entry is looked at, so a text that breaks its action's rule is refused
    // whether or not the huddle is still shown.
    ZUVO_RETURN_IF_ERROR(check_huddle_action_text(action, text));
    auto sent = host->with_entry([&](const HuddleWindow::Entry& entry) -> std::expected<void, std::string> {
        // Unlike update and hide, a stale id is an error here, so the page learns that its action
        // reached nobody.
        if (!entry || entry->view.id != id) {
            return std::unexpected(std::string(huddle_ended_text));
        }
        entry->actions.send(
            json::WrittenJson(records::encode_huddle_action_message({id, action, std::move(text)})));
        return {};
    });
    ZUVO_ASSIGN_OR_RETURN(const auto outcome, std::move(sent));
    ZUVO_RETURN_IF_ERROR(outcome);
    return nullptr;
}

}  // namespace zuvo::app::huddle_window
