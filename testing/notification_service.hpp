#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_job.hpp"

namespace zuvo::testing {

// A message bus of its own for one test: a dbus-daemon started as a child, so tests running at
// once never compete for a well-known name.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    // The address to hand to clients as DBUS_SESSION_BUS_ADDRESS; empty when the daemon failed.
    [[nodiscard]] const std::string& address() const { return m_address; }

private:
    std::optional<platform::ProcessJob> m_daemon;
    std::string m_address;
};

struct ReceivedNotification {
    std::uint32_t id = 0;
    std::string application;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    // Each hint's value as GLib prints it.
    std::map<std::string, std::string> hints;
    std::int32_t expire_timeout = 0;
};

// The desktop's notification service played on a bus: it takes the name
// org.freedesktop.Notifications, records every notification it is asked to show, and emits the
// signals a person's click or dismissal would cause.
class NotificationService {
public:
    explicit NotificationService(const std::string& bus_address);
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;
    ~NotificationService();

    [[nodiscard]] bool serving() const;

    // The notifications received so far, once there are at least `count`, waiting up to `limit`.
    std::vector<ReceivedNotification> wait_for(std::size_t count,
                                               std::chrono::milliseconds limit = std::chrono::seconds(15));

    // A click on the notification: the default action, then the closing the service reports.
    void click(std::uint32_t id);
    // Reasons as the service reports them: 1 expired, 2 dismissed, 3 closed by a call.
    void close(std::uint32_t id, std::uint32_t reason);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::testing
