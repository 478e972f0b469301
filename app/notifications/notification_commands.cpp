/*
 * Checks a request to show a notification, reserves a slot for it and posts the blocking work to
 * the pool. The command answers as soon as the work is queued; a failure to connect or show comes
 * later, as an event on the channel. Errors found before that are the command's own result and
 * send no event.
 */
#include "app/notifications/notification_commands.hpp"

#include <boost/asio/post.hpp>

#include "app/notifications/notifications.hpp"

namespace zuvo::app::notifications {

boost::asio::awaitable<dispatch::CommandResult> notification_show(dispatch::CommandInvocation invocation) {
    auto window = invocation.calling_window();
    if (!window) {
        co_return std::unexpected(window.error());
    }
    auto notifications = invocation.state<Notifications>("state");
    if (!notifications) {
        co_return std::unexpected(notifications.error());
    }
    auto id = invocation.argument<std::string>("id");
    if (!id) {
        co_return std::unexpected(id.error());
    }
    auto title = invocation.argument<std::string>("title");
    if (!title) {
        co_return std::unexpected(title.error());
    }
    auto body = invocation.argument<std::string>("body");
    if (!body) {
        co_return std::unexpected(body.error());
    }
    auto on_event = invocation.channel("onEvent");
    if (!on_event) {
        co_return std::unexpected(on_event.error());
    }
    // Checked after the arguments are read, so another window with a missing argument gets the
    // argument's error.
    if (window->label != platform::shell::main_window_label) {
        co_return std::unexpected(std::string(notifications_main_window_only_text));
    }
    // The limit counts bytes, not characters: 4096 bytes pass, while 2049 two-byte characters make
    // 4098 and are refused.
    if (!is_notification_id(*id) || title->size() > longest_notification_text ||
        body->size() > longest_notification_text) {
        co_return std::unexpected(std::string(invalid_notification_text));
    }
    // Registered before posting, so queued notifications count towards the limit and a refusal can
    // still be the command's answer. The delivery holds a plain pointer to the shell, which must
    // outlive the notification.
    auto slot =
        (*notifications)
            ->register_notification(NotificationDelivery{&invocation.shell(), *id, std::move(*on_event)});
    if (!slot) {
        co_return std::unexpected(slot.error());
    }
    // The task shares ownership of the notifications state and owns the slot. If the pool drops
    // the task unrun, destroying the slot still reports the notification as closed.
    boost::asio::post(
        invocation.runtime().blocking, [notifications = *notifications, title = std::move(*title),
                                        body = std::move(*body), slot = std::move(*slot)]() mutable {
            show_notification_toast(*notifications, std::move(title), std::move(body), std::move(slot));
        });
    co_return nullptr;
}

}  // namespace zuvo::app::notifications
