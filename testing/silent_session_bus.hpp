#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "testing/temporary_folder.hpp"

#include "testing/process_environment.hpp"

namespace zuvo::testing {

// A session bus that takes every connection and then never says a word, not even to greet its
// client: the hostile form of a bus (or a keyring behind it) that has stopped answering. It
// listens on a Unix socket in a folder of its own and keeps every connection open until it goes.
class SilentSessionBus {
public:
    SilentSessionBus();
    SilentSessionBus(const SilentSessionBus&) = delete;
    SilentSessionBus& operator=(const SilentSessionBus&) = delete;
    ~SilentSessionBus();

    // The address to hand to clients as DBUS_SESSION_BUS_ADDRESS; empty when it could not listen.
    [[nodiscard]] const std::string& address() const { return m_address; }
    // Waits up to five seconds until at least `count` clients have connected.
    bool wait_for_connections(std::size_t count) const;

private:
    void serve();

    TemporaryFolder m_folder;
    std::string m_address;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<std::size_t> m_connections = 0;
    std::vector<int> m_accepted;
    std::thread m_thread;
};

}  // namespace zuvo::testing
