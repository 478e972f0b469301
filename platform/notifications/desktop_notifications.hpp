#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zuvo::platform {
class GioCallStop;
}

namespace zuvo::platform::notifications {

class DesktopNotifications;

// How long connecting to the session bus may take before it counts as failed.
inline constexpr std::chrono::milliseconds notification_connect_limit{std::chrono::seconds(10)};
inline constexpr std::string_view notification_connect_timed_out_text =
    "D-Bus error: the session bus did not answer in time";
inline constexpr std::string_view notification_connect_stopped_text = "D-Bus error: Zuvo is shutting down";

// Where connections to the notification service are made, so that the end of the process can
// cut short an attempt in flight (a bus that takes the connection and never answers) from any
// thread, and refuse later ones.
class NotificationConnector {
public:
    NotificationConnector();
    NotificationConnector(const NotificationConnector&) = delete;
    NotificationConnector& operator=(const NotificationConnector&) = delete;
    ~NotificationConnector();

    // Connects to the session bus; fails with the bus's description when there is none, and with
    // the texts above when the bus does not answer within `limit` or the stop came first.
    std::expected<std::shared_ptr<DesktopNotifications>, std::string> connect(
        std::chrono::milliseconds limit = notification_connect_limit);
    void stop();

private:
    std::unique_ptr<GioCallStop> m_attempts;
};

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
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;
    ~DesktopNotifications();

    // Shows a silent notification that a click activates; blocks until the service answers, or
    // the connection stops. Fails with the service's description when it cannot show it.
    std::expected<std::uint32_t, std::string> show(const NotificationContent& content,
                                                   NotificationCallbacks callbacks);

    // Ends the connection's thread and drops every callback still held; nothing runs afterwards.
    void stop();

    struct State;

private:
    friend class NotificationConnector;
    explicit DesktopNotifications(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::platform::notifications
