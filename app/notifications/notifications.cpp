/*
 * Tracks open notifications and delivers one outcome for each, over a desktop connection made on
 * demand. A slot owns the delivery until the first settle takes it; callbacks, errors and the
 * slot's destructor all end there. Connecting runs outside the service lock, so stop_service can
 * set its flag and interrupt an attempt in progress. Lock order is the connect mutex, then the
 * service mutex.
 */
#include "app/notifications/notifications.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/context/product.hpp"
#include "core/text/uuid_text.hpp"

namespace zuvo::app::notifications {
namespace {

namespace desktop = platform::notifications;

const char* kind_text(NotificationOutcomeKind kind) {
    switch (kind) {
        case NotificationOutcomeKind::Activated:
            return "activated";
        case NotificationOutcomeKind::Dismissed:
            return "closed";
        case NotificationOutcomeKind::Failed:
            return "failed";
    }
    return "failed";
}

void send_event(const platform::shell::EventChannel& channel, const NotificationEvent& event) {
    nlohmann::json value{{"id", event.id}, {"kind", event.kind}};
    // A page can tell a clean activation from one whose window could not be focused only by this
    // key, as both have the kind "activated".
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

bool is_notification_id(std::string_view id) {
    return text::is_uuid_text(id);
}

std::expected<std::shared_ptr<NotificationSlot>, std::string> Notifications::register_notification(
    NotificationDelivery delivery) {
    {
        std::lock_guard lock(m_mutex);
        if (m_poisoned) {
            return std::unexpected(std::string(notification_state_unavailable_text));
        }
        // With 127 open, one more is accepted and makes 128; the next is refused until a slot
        // settles.
        if (m_active >= most_active_notifications) {
            return std::unexpected(std::string(too_many_notifications_text));
        }
        ++m_active;
    }
    try {
        return std::make_shared<NotificationSlot>(shared_from_this(), std::move(delivery));
    } catch (const std::exception&) {
        // The place counted above is not returned: from here on the state is unusable, and both
        // registering and giving back leave the count alone.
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
    // Settling still sends its event when the state is poisoned; only the counting stops.
    if (!m_poisoned && m_active > 0) {
        --m_active;
    }
}

std::expected<std::shared_ptr<desktop::DesktopNotifications>, std::string> Notifications::desktop_service() {
    // One attempt at a time, so that the first notifications share one connection; the stop
    // never takes this lock, it cuts the attempt short instead.
    std::lock_guard connecting(m_connect_mutex);
    {
        // Held just long enough to look at the flag and the pointer. A caller that waited for
        // another's successful attempt finds the connection here and does not connect again.
        std::lock_guard lock(m_service_mutex);
        if (m_service_stopped) {
            return std::unexpected(std::string(desktop::notification_connect_stopped_text));
        }
        if (m_service != nullptr) {
            return m_service;
        }
    }
    // Runs with only the connect mutex held. On failure nothing is stored, so each waiting caller
    // makes an attempt of its own in turn.
    auto connected = m_connector.connect();
    if (!connected) {
        return std::unexpected(connected.error());
    }
    {
        std::lock_guard lock(m_service_mutex);
        // The flag is read again because a stop may have come during connect(). That stop found no
        // stored service to close, so a connection finished too late is stopped here and not
        // handed out.
        if (!m_service_stopped) {
            m_service = *connected;
            return m_service;
        }
    }
    (*connected)->stop();
    return std::unexpected(std::string(desktop::notification_connect_stopped_text));
}

void Notifications::stop_service() {
    std::shared_ptr<desktop::DesktopNotifications> service;
    {
        std::lock_guard lock(m_service_mutex);
        // Set before the connector is stopped, so an attempt that still succeeds sees the flag on
        // its second check and closes its own connection.
        m_service_stopped = true;
        service = std::move(m_service);
    }
    m_connector.stop();
    if (service != nullptr) {
        service->stop();
    }
}

NotificationSlot::NotificationSlot(std::shared_ptr<Notifications> notifications,
                                   NotificationDelivery delivery)
    : m_notifications(std::move(notifications)), m_delivery(std::move(delivery)) {}

NotificationSlot::~NotificationSlot() {
    settle({NotificationOutcomeKind::Dismissed, {}});
}

void NotificationSlot::settle(NotificationOutcome outcome) {
    std::optional<NotificationDelivery> delivery;
    {
        std::lock_guard lock(m_mutex);
        // Say the toast fails and the slot is then destroyed: the first call takes the delivery
        // and sends "failed", the second finds nullopt and returns. The lock covers only this
        // exchange, so sending never happens under it.
        delivery = std::exchange(m_delivery, std::nullopt);
    }
    if (!delivery) {
        return;
    }
    m_notifications->give_back();
    deliver_notification_event(std::move(*delivery), std::move(outcome));
}

void deliver_notification_event(NotificationDelivery delivery, NotificationOutcome outcome) {
    NotificationEvent event{delivery.id, kind_text(outcome.kind), std::nullopt};
    if (outcome.kind == NotificationOutcomeKind::Failed) {
        event.error = std::move(outcome.text);
    }
    // Without a shell there is no window to raise, so even an activation is sent at once and
    // without an error.
    if (outcome.kind != NotificationOutcomeKind::Activated || delivery.shell == nullptr) {
        send_event(delivery.on_event, event);
        return;
    }
    platform::shell::WindowShell& shell = *delivery.shell;
    // The event waits for the focus attempt so that it can carry its error. The shell is captured
    // by reference and must still exist when the task runs.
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
        // Settling here gives the place back at once; waiting for the destructor would report
        // "closed" and lose the reason.
        slot->settle({NotificationOutcomeKind::Failed, service.error()});
        return;
    }
    desktop::NotificationCallbacks callbacks{
        .activated =
            [slot] {
                slot->settle({NotificationOutcomeKind::Activated, {}});
            },
        // An expired notification settles nothing itself: once the service has let it go, the
        // last hold on the slot goes too, and that settles it as closed.
        .closed =
            [slot](desktop::NotificationClosure closure) {
                // Closures other than expiry settle now. If an activation came first, this settle
                // finds the delivery taken and sends nothing.
                if (closure != desktop::NotificationClosure::Expired) {
                    slot->settle({NotificationOutcomeKind::Dismissed, {}});
                }
            },
    };
    const desktop::NotificationContent content{
        .application_name = std::string(context::product_name),
        .title = std::move(title),
        .body = std::move(body),
        .desktop_entry = "zuvo",
    };
    // The callbacks are moved into the service, so on success their slot copies live as long as it
    // keeps them.
    if (auto shown = (*service)->show(content, std::move(callbacks)); !shown) {
        slot->settle({NotificationOutcomeKind::Failed, shown.error()});
    }
}

}  // namespace zuvo::app::notifications
