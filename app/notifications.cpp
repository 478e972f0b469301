/*
 * Carries a desktop notification from registration to its single outcome event.
 * register_notification counts it and wraps its delivery in a slot; show_notification_toast then
 * gets the shared desktop service and hands it callbacks that hold the slot. Whichever outcome
 * arrives first takes the delivery out of the slot, lowers the count and sends the event, after
 * focusing the main window if it was an activation. The count and the service connection have
 * separate mutexes.
 */
#include "app/notifications.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/product.hpp"

namespace zuvo::app {
namespace {

namespace desktop = platform::notifications;

constexpr std::string_view uuid_urn_prefix = "urn:uuid:";

bool is_hex_digit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

bool is_hyphenated_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
        // Capitals pass here as well as lowercase, but a digit in a hyphen place or a hyphen
        // elsewhere fails.
        if (hyphen_place ? text[index] != '-' : !is_hex_digit(text[index])) {
            return false;
        }
    }
    return true;
}

const char* kind_text(NotificationOutcomeKind kind) {
    switch (kind) {
        case NotificationOutcomeKind::Activated:
            return "activated";
        case NotificationOutcomeKind::Dismissed:
            return "closed";
        case NotificationOutcomeKind::Failed:
            return "failed";
    }
    // Reached only by a value outside the enumerators; it reads as a failure.
    return "failed";
}

void send_event(const platform::shell::EventChannel& channel, const NotificationEvent& event) {
    nlohmann::json value{{"id", event.id}, {"kind", event.kind}};
    // The key is left out when there is no error, so its presence alone tells the page that
    // something went wrong.
    if (event.error) {
        value["error"] = *event.error;
    }
    try {
        channel.send(std::move(value));
    } catch (const std::exception&) {
        // A page that went away is not told.
    }
}

}  // namespace

// The length picks the form: 32 is plain digits, 38 is the hyphenated form plus two braces. A URN
// is 9 characters of prefix and 36 of UUID, and the prefix must be lowercase. An empty id falls
// through to the last check and fails on its length.
bool is_notification_id(std::string_view id) {
    if (id.size() == 32) {
        return std::ranges::all_of(id, is_hex_digit);
    }
    if (id.size() == 38) {
        return id.front() == '{' && id.back() == '}' && is_hyphenated_uuid(id.substr(1, 36));
    }
    if (id.starts_with(uuid_urn_prefix)) {
        return is_hyphenated_uuid(id.substr(uuid_urn_prefix.size()));
    }
    return is_hyphenated_uuid(id);
}

std::expected<std::shared_ptr<NotificationSlot>, std::string> Notifications::register_notification(
    NotificationDelivery delivery) {
    {
        std::lock_guard lock(m_mutex);
        if (m_poisoned) {
            return std::unexpected(std::string(notification_state_unavailable_text));
        }
        if (m_active >= most_active_notifications) {
            return std::unexpected(std::string(too_many_notifications_text));
        }
        // The place is taken under the same lock as the limit check, so two callers cannot both
        // get the last one. The slot is made after the lock is released.
        ++m_active;
    }
    try {
        // shared_from_this needs this object to be owned by a shared_ptr. The slot keeps that
        // ownership, so the count outlives every slot that has to give a place back.
        return std::make_shared<NotificationSlot>(shared_from_this(), std::move(delivery));
    } catch (const std::exception&) {
        // No slot exists to return the place taken above. Poisoning refuses all later
        // registrations and freezes the count.
        std::lock_guard lock(m_mutex);
        m_poisoned = true;
        return std::unexpected(std::string(notification_state_unavailable_text));
    }
}

std::size_t Notifications::active() const {
    std::lock_guard lock(m_mutex);
    return m_active;
}

void Notifications::give_back() {
    std::lock_guard lock(m_mutex);
    // The check against zero keeps the unsigned count from wrapping round to a huge value.
    if (!m_poisoned && m_active > 0) {
        --m_active;
    }
}

// Connects on first use and returns the same connection afterwards. The lock is held during
// connect(), so callers arriving together share one attempt, and stop_service waits until it ends.
// A failed attempt stores nothing, so the next caller tries again.
std::expected<std::shared_ptr<desktop::DesktopNotifications>, std::string> Notifications::desktop_service() {
    std::lock_guard lock(m_service_mutex);
    if (m_service_stopped) {
        return std::unexpected(std::string("D-Bus error: Zuvo is shutting down"));
    }
    if (m_service == nullptr) {
        auto connected = desktop::DesktopNotifications::connect();
        if (!connected) {
            return std::unexpected(connected.error());
        }
        m_service = std::move(*connected);
    }
    return m_service;
}

void Notifications::stop_service() {
    std::shared_ptr<desktop::DesktopNotifications> service;
    {
        std::lock_guard lock(m_service_mutex);
        m_service_stopped = true;
        // Moving the pointer out leaves the member null, and the flag set before it bars a new
        // connection. The service is then stopped without the lock.
        service = std::move(m_service);
    }
    if (service != nullptr) {
        service->stop();
    }
}

NotificationSlot::NotificationSlot(std::shared_ptr<Notifications> notifications,
                                   NotificationDelivery delivery)
    : m_notifications(std::move(notifications)), m_delivery(std::move(delivery)) {}

NotificationSlot::~NotificationSlot() {
    // Does nothing if an outcome was already settled, because the delivery is gone by then.
    settle({NotificationOutcomeKind::Dismissed, {}});
}

void NotificationSlot::settle(NotificationOutcome outcome) {
    std::optional<NotificationDelivery> delivery;
    {
        std::lock_guard lock(m_mutex);
        // Taking the delivery and leaving nullopt is what makes the first outcome win. A plain
        // move would leave the optional engaged, and a second call would send another event.
        delivery = std::exchange(m_delivery, std::nullopt);
    }
    if (!delivery) {
        return;
    }
    // The place is free before the event goes out, so a page that reacts to it by showing another
    // notification is not held back by this one.
    m_notifications->give_back();
    deliver_notification_event(std::move(*delivery), std::move(outcome));
}

void deliver_notification_event(NotificationDelivery delivery, NotificationOutcome outcome) {
    NotificationEvent event{delivery.id, kind_text(outcome.kind), std::nullopt};
    if (outcome.kind == NotificationOutcomeKind::Failed) {
        event.error = std::move(outcome.text);
    }
    // Only an activation with a shell needs the main thread; the rest is sent from the calling
    // thread.
    if (outcome.kind != NotificationOutcomeKind::Activated || delivery.shell == nullptr) {
        send_event(delivery.on_event, event);
        return;
    }
    platform::shell::WindowShell& shell = *delivery.shell;
    // The task owns the event and channel but only refers to the shell, which must outlive it. If
    // the window is missing or focusing fails, the kind stays "activated" and `error` says why.
    shell.post_to_main_thread(
        [&shell, event = std::move(event), channel = std::move(delivery.on_event)]() mutable {
            if (!shell.find_window(platform::shell::main_window_label)) {
                event.error = std::string(main_window_unavailable_text);
            } else if (auto focused = shell.focus_window(platform::shell::main_window_label); !focused) {
                event.error = focused.error();
            }
            send_event(channel, event);
        });
}

void show_notification_toast(Notifications& notifications, std::string title, std::string body,
                             std::shared_ptr<NotificationSlot> slot) {
    auto service = notifications.desktop_service();
    if (!service) {
        slot->settle({NotificationOutcomeKind::Failed, service.error()});
        return;
    }
    // Both callbacks hold a copy of the slot, which keeps it unsettled after this function
    // returns, for as long as the service keeps them.
    desktop::NotificationCallbacks callbacks{
        .activated =
            [slot] {
                slot->settle({NotificationOutcomeKind::Activated, {}});
            },
        // An expired notification settles nothing itself: once the service has let it go, the
        // last hold on the slot goes too, and that settles it as closed.
        .closed =
            [slot](desktop::NotificationClosure closure) {
                if (closure != desktop::NotificationClosure::Expired) {
                    slot->settle({NotificationOutcomeKind::Dismissed, {}});
                }
            },
    };
    const desktop::NotificationContent content{
        .application_name = std::string(product_name),
        .title = std::move(title),
        .body = std::move(body),
        .desktop_entry = "zuvo",
    };
    if (auto shown = (*service)->show(content, std::move(callbacks)); !shown) {
        // The `slot` parameter still holds the slot even if the callbacks are already destroyed,
        // so the failure is settled before the destructor could report a dismissal.
        slot->settle({NotificationOutcomeKind::Failed, shown.error()});
    }
}

}  // namespace zuvo::app
