#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/notifications/desktop_notifications.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::notifications {

inline constexpr std::size_t most_active_notifications = 128;
inline constexpr std::size_t longest_notification_text = 4096;
inline constexpr std::string_view notifications_main_window_only_text =
    "Desktop notifications belong to the main window";
inline constexpr std::string_view invalid_notification_text = "Invalid desktop notification";
inline constexpr std::string_view notification_state_unavailable_text = "Notification state unavailable";
inline constexpr std::string_view too_many_notifications_text =
    "Too many active desktop notifications (maximum 128)";
inline constexpr std::string_view main_window_unavailable_text = "Zuvo window unavailable";

enum class NotificationOutcomeKind { Activated, Dismissed, Failed };

struct NotificationOutcome {
    NotificationOutcomeKind kind = NotificationOutcomeKind::Dismissed;
    // The failure's text, for `Failed`.
    std::string text;
};

// The record the interface receives about what became of one notification: `id`, `kind` and,
// only when there is one, `error`.
struct NotificationEvent {
    std::string id;
    std::string kind;
    std::optional<std::string> error;
};

// Whether an id is a UUID in one of its written forms: 32 digits, the hyphenated form, that form
// in braces, or as a "urn:uuid:" URN.
bool is_notification_id(std::string_view id);

// What the outcome of one notification is delivered to: the application, the notification's id
// as the interface gave it and the channel of the page that showed it.
struct NotificationDelivery {
    platform::shell::WindowShell* shell = nullptr;
    std::string id;
    platform::shell::EventChannel on_event;
};

class NotificationSlot;

// The count of notifications whose outcome is still open, and the connection to the desktop's
// notification service, made when the first notification is shown.
class Notifications : public std::enable_shared_from_this<Notifications> {
public:
    // A slot for a new notification, unless 128 are open already.
    std::expected<std::shared_ptr<NotificationSlot>, std::string> register_notification(
        NotificationDelivery delivery);
    [[nodiscard]] std::size_t active() const;

    // The connection, made by the first notification; later callers wait for that attempt.
    std::expected<std::shared_ptr<platform::notifications::DesktopNotifications>, std::string>
    desktop_service();
    // Closes the connection and cuts short an attempt to make it; outcomes that have not come by
    // then settle as dismissed. Returns without waiting on the bus.
    void stop_service();

private:
    friend class NotificationSlot;
    void give_back();

    mutable std::mutex m_mutex;
    bool m_poisoned = false;
    std::size_t m_active = 0;

    platform::notifications::NotificationConnector m_connector;
    std::mutex m_connect_mutex;
    std::mutex m_service_mutex;
    bool m_service_stopped = false;
    std::shared_ptr<platform::notifications::DesktopNotifications> m_service;
};

// The one outcome of one notification, shared by everything that may learn it; only the first
// outcome counts, and a slot let go without one settles as dismissed.
class NotificationSlot {
public:
    NotificationSlot(std::shared_ptr<Notifications> notifications, NotificationDelivery delivery);
    NotificationSlot(const NotificationSlot&) = delete;
    NotificationSlot& operator=(const NotificationSlot&) = delete;
    ~NotificationSlot();

    void settle(NotificationOutcome outcome);

private:
    std::shared_ptr<Notifications> m_notifications;
    std::mutex m_mutex;
    std::optional<NotificationDelivery> m_delivery;
};

// Sends the event for an outcome; an activation first brings the main window to the front.
void deliver_notification_event(NotificationDelivery delivery, NotificationOutcome outcome);

// Shows the notification through the desktop's service and settles its outcome on the slot, now
// or when the service reports it. Blocks; runs on the blocking pool.
void show_notification_toast(Notifications& notifications, std::string title, std::string body,
                             std::shared_ptr<NotificationSlot> slot);

}  // namespace zuvo::app::notifications
