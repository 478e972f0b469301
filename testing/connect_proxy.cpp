/*
 * Runs an HTTP CONNECT proxy on a loopback port that the system picks, with one io_context on one
 * background thread. An accept loop starts a coroutine for each client, which reads the request
 * head, records its first line, connects to the target and then runs two copy loops until both
 * have ended. The caller's thread shares just the recorded lines with it, under a mutex.
 * ConnectProxy is a thin owner: creating it starts the server, destroying it stops the thread.
 */
#include "testing/connect_proxy.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <thread>

namespace zuvo::testing {

namespace asio = boost::asio;
using Socket = asio::ip::tcp::socket;

class ConnectProxy::Server {
public:
    Server() : m_acceptor(m_io) {
        // Port 0 lets the system choose a free port, so several proxies can run at once; port()
        // reads the chosen one back.
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
        m_acceptor.open(endpoint.protocol());
        m_acceptor.bind(endpoint);
        m_acceptor.listen();
        // The accept loop is queued before the thread starts, because run() returns at once when
        // there is no work.
        asio::co_spawn(m_io, accept_connections(), asio::detached);
        m_thread = std::thread([this] { m_io.run(); });
    }

    // Stopping leaves open connections suspended midway; their coroutine frames are destroyed with
    // m_io. The join must come before the members go, as the thread uses them.
    ~Server() {
        m_io.stop();
        m_thread.join();
    }

    std::uint16_t port() const { return m_acceptor.local_endpoint().port(); }

    std::vector<std::string> request_lines() const {
        const std::lock_guard lock(m_mutex);
        return m_request_lines;
    }

private:
    asio::awaitable<void> accept_connections() {
        for (;;) {
            boost::system::error_code error;
            Socket socket =
                co_await m_acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                co_return;
            }
            asio::co_spawn(m_io, serve(std::move(socket)), asio::detached);
        }
    }

    // Copies one direction until the end of the stream or an error. Both sockets are borrowed, so
    // the caller's frame must outlive the call.
    static asio::awaitable<void> carry(Socket& from, Socket& to) {
        char buffer[16384];
        boost::system::error_code error;
        for (;;) {
            const std::size_t size = co_await from.async_read_some(
                asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                break;
            }
            co_await asio::async_write(to, asio::buffer(buffer, size),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                break;
            }
        }
        // Closes just the sending half, passing the end of the stream on while the opposite
        // direction can still deliver its remaining bytes.
        to.shutdown(Socket::shutdown_send, error);
    }

    asio::awaitable<void> serve(Socket client) {
        boost::system::error_code error;
        asio::streambuf head;
        const std::size_t head_size = co_await asio::async_read_until(
            client, head, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            co_return;
        }
        // The read may take in more than the head. head_size ends just behind the blank line, and
        // whatever follows stays in the buffer for the target.
        const std::string text(asio::buffers_begin(head.data()),
                               asio::buffers_begin(head.data()) + head_size);
        head.consume(head_size);
        const std::string line = text.substr(0, text.find("\r\n"));
        {
            const std::lock_guard lock(m_mutex);
            m_request_lines.push_back(line);
        }
        const std::string prefix = "CONNECT 127.0.0.1:";
        if (!line.starts_with(prefix)) {
            co_await asio::async_write(
                client, asio::buffer(std::string_view("HTTP/1.1 405 Method Not Allowed\r\n\r\n")),
                asio::redirect_error(asio::use_awaitable, error));
            co_return;
        }
        // stoul stops at the first character that is not a digit: "4443 HTTP/1.1" gives 4443.
        const auto port = static_cast<std::uint16_t>(std::stoul(line.substr(prefix.size())));
        Socket target(m_io);
        co_await target.async_connect({asio::ip::make_address_v4("127.0.0.1"), port},
                                      asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            co_await asio::async_write(client,
                                       asio::buffer(std::string_view("HTTP/1.1 502 Bad Gateway\r\n\r\n")),
                                       asio::redirect_error(asio::use_awaitable, error));
            co_return;
        }
        co_await asio::async_write(
            client, asio::buffer(std::string_view("HTTP/1.1 200 Connection established\r\n\r\n")),
            asio::redirect_error(asio::use_awaitable, error));
        // Bytes the client sent along with its request are already out of the socket, so carry
        // would never see them; they go first to keep the order.
        if (head.size() > 0) {
            co_await asio::async_write(target, head.data(), asio::redirect_error(asio::use_awaitable, error));
        }
        // Both directions on this thread; the sockets live in this frame until both have ended.
        auto both = std::make_shared<int>(2);
        // The timer never expires on its own and serves as a signal: the second loop to finish
        // cancels it, which wakes the wait below. A plain int is enough for the count because one
        // thread runs both loops.
        auto ended = std::make_shared<asio::steady_timer>(m_io, asio::steady_timer::time_point::max());
        const auto finish = [both, ended](std::exception_ptr) {
            if (--*both == 0) {
                ended->cancel();
            }
        };
        asio::co_spawn(m_io, carry(client, target), finish);
        asio::co_spawn(m_io, carry(target, client), finish);
        // The cancellation arrives as an error, which is expected here and ignored; returning then
        // closes both sockets.
        co_await ended->async_wait(asio::redirect_error(asio::use_awaitable, error));
    }

    // Declared first so that it outlives the acceptor, which is bound to it.
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_request_lines;
};

std::expected<std::unique_ptr<ConnectProxy>, std::string> ConnectProxy::start() {
    // Opening, binding and listening throw on failure; the exception becomes the error text.
    try {
        return std::unique_ptr<ConnectProxy>(new ConnectProxy(std::make_unique<Server>()));
    } catch (const std::exception& error) {
        return std::unexpected(std::string("Could not start the proxy: ") + error.what());
    }
}

ConnectProxy::ConnectProxy(std::unique_ptr<Server> server) : m_server(std::move(server)) {}

ConnectProxy::~ConnectProxy() = default;

std::string ConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(m_server->port());
}

std::vector<std::string> ConnectProxy::request_lines() const {
    return m_server->request_lines();
}

}  // namespace zuvo::testing
