/*
 * Drives one TLS WebSocket connection from a blocking caller. Connecting and both handshakes
 * block; later reads and writes are asynchronous operations that advance only while send or
 * receive runs the connection's io_context. At most one read is outstanding, and it stays
 * outstanding between calls, so a message that completes during a send, or after a receive has
 * timed out, goes into a queue for a later receive.
 */
#include "testing/relay/nostr_socket_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>

namespace zuvo::testing {

namespace asio = boost::asio;

struct NostrSocketClient::Connection {
    explicit Connection(const std::string& authority_pem)
        : tls(asio::ssl::context::tls_client), socket(io, tls) {
        tls.add_certificate_authority(asio::buffer(authority_pem));
        tls.set_verify_mode(asio::ssl::verify_peer);
    }

    void read_next() {
        reading = true;
        // The handler holds a raw pointer to this Connection, so it must have run or been dropped
        // before the Connection goes.
        socket.async_read(buffer, [this](boost::system::error_code error, std::size_t) {
            reading = false;
            if (error) {
                ended = true;
                return;
            }
            const auto data = buffer.data();
            arrived.emplace_back(static_cast<const char*>(data.data()), data.size());
            // The read appends to the buffer, so without this the next message would begin with
            // the bytes of this one.
            buffer.consume(buffer.size());
        });
    }

    // The socket is built from io and tls, so both must stay declared before it.
    asio::io_context io;
    asio::ssl::context tls;
    boost::beast::websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>> socket;
    boost::beast::flat_buffer buffer;
    std::deque<std::string> arrived;
    bool reading = false;
    bool ended = false;
};

std::expected<std::unique_ptr<NostrSocketClient>, std::string> NostrSocketClient::connect(
    const TestRelay& relay) {
    auto connection = std::make_unique<Connection>(relay.certificate_authority_pem());
    try {
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), relay.port());
        // Each layer runs over the one below, so the order is TCP, then TLS, then the WebSocket
        // upgrade.
        boost::beast::get_lowest_layer(connection->socket).connect(endpoint);
        connection->socket.next_layer().handshake(asio::ssl::stream_base::client);
        connection->socket.handshake("127.0.0.1:" + std::to_string(relay.port()), "/");
        connection->socket.text(true);
    } catch (const std::exception& error) {
        return std::unexpected(std::string("Could not connect to the test relay's socket: ") + error.what());
    }
    return std::unique_ptr<NostrSocketClient>(new NostrSocketClient(std::move(connection)));
}

NostrSocketClient::NostrSocketClient(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}

NostrSocketClient::~NostrSocketClient() {
    boost::system::error_code error;
    // Closing ends a pending read with an error, and the poll then runs its handler while the
    // Connection is still there.
    boost::beast::get_lowest_layer(m_connection->socket).close(error);
    m_connection->io.poll();
}

void NostrSocketClient::send(const nlohmann::json& message) {
    Connection& connection = *m_connection;
    const std::string text = message.dump();
    bool sent = false;
    connection.socket.async_write(asio::buffer(text),
                                  [&sent](boost::system::error_code, std::size_t) { sent = true; });
    // An io_context that has run out of work stays stopped, and run_one_for would return 0 at once
    // without the restart.
    connection.io.restart();
    while (!sent && connection.io.run_one_for(std::chrono::seconds(5)) > 0) {
    }
}

std::optional<nlohmann::json> NostrSocketClient::receive(std::chrono::milliseconds timeout) {
    Connection& connection = *m_connection;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    connection.io.restart();
    // Messages queued before the connection ended are still handed out; after them, receive
    // returns nothing at once instead of waiting out the timeout.
    while (connection.arrived.empty() && !connection.ended) {
        if (!connection.reading) {
            connection.read_next();
        }
        // One message can take several handlers, so the remaining time is worked out anew each
        // round: with 5000 ms given and 1200 ms gone, the next wait is at most 3800 ms.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero() || connection.io.run_one_for(left) == 0) {
            break;
        }
    }
    if (connection.arrived.empty()) {
        return std::nullopt;
    }
    nlohmann::json message = nlohmann::json::parse(connection.arrived.front());
    connection.arrived.pop_front();
    return message;
}

}  // namespace zuvo::testing
