#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zuvo::platform::notifications {

// Why the notification service closed a notification.
enum class NotificationClosure { Expired, DismissedByUser, ClosedByApplication, Undefined };

// Each runs at most once, on the connection's own thread; a notification's callbacks are held
// until it is closed or activated, or the connection stops.
struct NotificationCallbacks {
    std::function<void()> activated;
    std::function<void(NotificationClosure)> closed;
};

struct NotificationContent {
    std::string application_name;
    std::string title;
    std::string body;
    // The desktop entry of the application, without ".desktop".
    std::string desktop_entry;
};

// A private connection to the session bus's desktop notification service
// (org.freedesktop.Notifications), with a GLib main context iterated on a thread of its own,
// so that the service's signals arrive whether or not the process runs a GTK loop.
class DesktopNotifications {
public:
    // Connects to the session bus; fails with the bus's description when there is none.
    static std::expected<std::shared_ptr<DesktopNotifications>, std::string> connect();

    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;
    ~DesktopNotifications();

    // Shows a silent notification that a click activates; blocks until the service answers.
    // Fails with the service's description when it cannot show it.
    std::expected<std::uint32_t, std::string> show(const NotificationContent& content,
                                                   NotificationCallbacks callbacks);

    // Ends the connection's thread and drops every callback still held; nothing runs afterwards.
    void stop();

    struct State;

private:
    explicit DesktopNotifications(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::platform::notifications
