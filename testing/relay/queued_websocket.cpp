/*
 * Lets code on the relay's thread send without waiting: send and close only leave work behind and
 * wake the writer, while run keeps a reading and a writing coroutine going side by side. The
 * m_open flag is how either side learns that the connection is over.
 */
#include "testing/relay/queued_websocket.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zuvo::testing {

namespace asio = boost::asio;

// The timer is set never to expire; it serves as a signal, and cancelling it wakes the writer.
QueuedWebSocket::QueuedWebSocket(RelayWebSocket& socket, const asio::any_io_executor& executor)
    : m_socket(socket), m_wake(executor, asio::steady_timer::time_point::max()) {}

void QueuedWebSocket::send(RelayWebSocketMessage message) {
    m_outbound.push_back(std::move(message));
    m_wake.cancel();
}

void QueuedWebSocket::close() {
    m_close_requested = true;
    m_wake.cancel();
}

asio::awaitable<void> QueuedWebSocket::run(std::function<void(const RelayWebSocketMessage&)> received) {
    using namespace asio::experimental::awaitable_operators;
    // The && waits for both coroutines, which is why the reader wakes the writer when it ends.
    co_await (read_messages(std::move(received)) && write_messages());
}

asio::awaitable<void> QueuedWebSocket::read_messages(
    std::function<void(const RelayWebSocketMessage&)> received) {
    for (;;) {
        auto message = co_await m_socket.read();
        if (!message) {
            break;
        }
        received(*message);
    }
    m_open = false;
    m_wake.cancel();
}

asio::awaitable<void> QueuedWebSocket::write_messages() {
    for (;;) {
        // Checked again after each write, since more messages may have been queued while the write
        // was suspended.
        while (m_open && !m_outbound.empty()) {
            RelayWebSocketMessage message = std::move(m_outbound.front());
            m_outbound.pop_front();
            if (!co_await m_socket.write(std::move(message))) {
                m_open = false;
            }
        }
        if (!m_open) {
            co_return;
        }
        if (m_close_requested) {
            m_close_requested = false;
            co_await m_socket.close();
        }
        m_wake.expires_at(asio::steady_timer::time_point::max());
        boost::system::error_code ignored;
        // A wake-up arrives as a cancellation error, which would be thrown if it were not
        // redirected.
        co_await m_wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

}  // namespace zuvo::testing
