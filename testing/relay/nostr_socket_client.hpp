#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// A plain NIP-01 client of a TestRelay for tests: it connects to the relay's WebSocket on
// loopback trusting only the relay's authority, sends JSON messages and gives the relay's
// messages in arrival order. It runs on the calling thread; a wait that times out loses nothing.
class NostrSocketClient {
public:
    static std::expected<std::unique_ptr<NostrSocketClient>, std::string> connect(const TestRelay& relay);
    ~NostrSocketClient();

    void send(const nlohmann::json& message);
    // The next message, or nothing when none came within the time.
    std::optional<nlohmann::json> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    struct Connection;

private:
    explicit NostrSocketClient(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> m_connection;
};

}  // namespace zuvo::testing
