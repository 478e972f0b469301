#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace zuvo::testing {

// One message of a WebSocket that a test relay serves.
struct RelayWebSocketMessage {
    std::string payload;
    bool text = true;
    // Sent as a ping control frame carrying `payload` (at most 125 bytes).
    bool ping = false;
};

// A WebSocket accepted on the test relay's listener and handed to a peer that plays the service
// behind it. Used on the relay's own thread; one read and one write may be under way at once.
class RelayWebSocket {
public:
    virtual ~RelayWebSocket() = default;
    // The next message; nothing once the client has closed or gone.
    virtual boost::asio::awaitable<std::optional<RelayWebSocketMessage>> read() = 0;
    // False once the client has gone.
    virtual boost::asio::awaitable<bool> write(RelayWebSocketMessage message) = 0;
    // The closing handshake, started by the relay.
    virtual boost::asio::awaitable<void> close() = 0;
    // Called with the payload of each pong the client sends, while a read is under way.
    virtual void on_pong(std::function<void(std::string)> received) = 0;
};

// Serves one upgrade to `target` (path and query) until the connection ends.
using RelayWebSocketPeer =
    std::function<boost::asio::awaitable<void>(std::string target, RelayWebSocket& socket)>;

}  // namespace zuvo::testing
