// The desktop's notification service for an end-to-end test, on the session bus the test runs
// in: it serves org.freedesktop.Notifications, prints "ready", then follows one command a line:
// "wait <count>" answers "ok <JSON array of the notifications so far>" once there are that many
// ("missing" after 30 seconds), and "click <id>" clicks that one as a person would ("ok").
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/notification_service.hpp"

int main() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr) {
        std::cerr << "zuvo_notification_peer: no session bus\n";
        return 2;
    }
    zuvo::testing::NotificationService service(bus);
    if (!service.serving()) {
        std::cerr << "zuvo_notification_peer: the notification service's name is taken\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        unsigned long number = 0;
        if (std::sscanf(line.c_str(), "wait %lu", &number) == 1) {
            const auto received = service.wait_for(number, std::chrono::seconds(30));
            if (received.size() < number) {
                std::cout << "missing" << std::endl;
                continue;
            }
            nlohmann::json shown = nlohmann::json::array();
            for (const auto& notice : received) {
                shown.push_back({{"id", notice.id}, {"summary", notice.summary}, {"body", notice.body}});
            }
            std::cout << "ok " << shown.dump() << std::endl;
        } else if (std::sscanf(line.c_str(), "click %lu", &number) == 1) {
            service.click(static_cast<std::uint32_t>(number));
            std::cout << "ok" << std::endl;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
    return 0;
}
