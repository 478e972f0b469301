#pragma once

#include <deque>
#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "testing/relay/relay_websocket.hpp"

namespace zuvo::testing {

// A served WebSocket whose messages out wait in order, so that what runs on the relay's thread
// sends without waiting: `run` hands each message read to `received` and writes the waiting
// ones, until the client goes or a write fails. Used on the relay's thread only.
class QueuedWebSocket {
public:
    QueuedWebSocket(RelayWebSocket& socket, const boost::asio::any_io_executor& executor);

    void send(RelayWebSocketMessage message);
    // Starts the closing handshake once the messages sent before are written.
    void close();

    boost::asio::awaitable<void> run(std::function<void(const RelayWebSocketMessage&)> received);

private:
    boost::asio::awaitable<void> read_messages(std::function<void(const RelayWebSocketMessage&)> received);
    boost::asio::awaitable<void> write_messages();

    RelayWebSocket& m_socket;
    boost::asio::steady_timer m_wake;
    std::deque<RelayWebSocketMessage> m_outbound;
    bool m_open = true;
    bool m_close_requested = false;
};

}  // namespace zuvo::testing
