#include "platform/net/loopback_server/loopback_listener.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>

namespace zuvo::platform::net {

using tcp = asio::ip::tcp;

struct LoopbackConnection::Socket {
    tcp::socket socket;
};

struct LoopbackListener::Acceptor {
    tcp::acceptor acceptor;
};

LoopbackConnection::LoopbackConnection(std::unique_ptr<Socket> socket) : m_socket(std::move(socket)) {}
// Defaulted here, after Socket is defined, because deleting through the unique_ptr needs the
// complete type.
LoopbackConnection::LoopbackConnection(LoopbackConnection&&) noexcept = default;
LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&&) noexcept = default;
LoopbackConnection::~LoopbackConnection() = default;

// Gives what has arrived, which may be less than the buffer holds. The buffer must stay alive
// until the read ends and must not be empty, or a result of 0 could not be told from the end of
// the stream.
Task<std::expected<std::size_t, std::error_code>> LoopbackConnection::read_some(std::span<char> buffer) {
    boost::system::error_code error;
    const std::size_t read = co_await m_socket->socket.async_read_some(
        asio::buffer(buffer.data(), buffer.size()), asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::eof) {
        co_return 0;
    }
    if (error) {
        co_return std::unexpected(std::error_code(error));
    }
    co_return read;
}

// One write may take only part: if 600 of 1000 bytes go out, the next round sends the other 400.
// After a failure some bytes may already have been sent.
Task<std::expected<void, std::error_code>> LoopbackConnection::write_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        boost::system::error_code error;
        const std::size_t written = co_await m_socket->socket.async_write_some(
            asio::buffer(bytes.data(), bytes.size()), asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            co_return std::unexpected(std::error_code(error));
        }
        // Without this, a write that makes no progress and reports no error would repeat forever.
        if (written == 0) {
            co_return std::unexpected(std::make_error_code(std::errc::io_error));
        }
        bytes = bytes.subspan(written);
    }
    co_return std::expected<void, std::error_code>{};
}

asio::any_io_executor LoopbackConnection::executor() const {
    return m_socket->socket.get_executor();
}

// Errors are ignored, so closing twice does no harm. A read or write still pending ends with an
// error.
void LoopbackConnection::close() {
    boost::system::error_code ignored;
    m_socket->socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket->socket.close(ignored);
}

LoopbackListener::LoopbackListener(std::unique_ptr<Acceptor> acceptor, std::string address,
                                   std::uint16_t port)
    : m_acceptor(std::move(acceptor)), m_address(std::move(address)), m_port(port) {}
LoopbackListener::LoopbackListener(LoopbackListener&&) noexcept = default;
LoopbackListener& LoopbackListener::operator=(LoopbackListener&&) noexcept = default;
LoopbackListener::~LoopbackListener() = default;

std::expected<LoopbackListener, std::error_code> LoopbackListener::open(asio::any_io_executor executor) {
    auto acceptor = std::make_unique<Acceptor>(Acceptor{tcp::acceptor(executor)});
    tcp::acceptor& listening = acceptor->acceptor;
    // Port 0 lets the system choose a free one; local_endpoint below tells which.
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    boost::system::error_code error;
    listening.open(loopback.protocol(), error);
    // Each step runs only if the ones before it succeeded, so the error returned is that of the
    // first failure.
    if (!error) {
        listening.bind(loopback, error);
    }
    if (!error) {
        listening.listen(asio::socket_base::max_listen_connections, error);
    }
    if (!error) {
        listening.non_blocking(true, error);
    }
    tcp::endpoint local;
    if (!error) {
        local = listening.local_endpoint(error);
    }
    if (error) {
        return std::unexpected(std::error_code(error));
    }
    std::string address = local.address().to_string() + ":" + std::to_string(local.port());
    return LoopbackListener(std::move(acceptor), std::move(address), local.port());
}

// The new socket is bound to the given executor, which may differ from the one the listener runs
// on.
Task<std::expected<LoopbackConnection, std::error_code>> LoopbackListener::accept(
    asio::any_io_executor connection_executor) {
    boost::system::error_code error;
    tcp::socket socket = co_await m_acceptor->acceptor.async_accept(
        connection_executor, asio::redirect_error(asio::use_awaitable, error));
    if (error) {
        co_return std::unexpected(std::error_code(error));
    }
    co_return LoopbackConnection(
        std::make_unique<LoopbackConnection::Socket>(LoopbackConnection::Socket{std::move(socket)}));
}

// Ends a pending accept with an error; connections already accepted own their sockets and stay
// open.
void LoopbackListener::close() {
    boost::system::error_code ignored;
    m_acceptor->acceptor.close(ignored);
}

}  // namespace zuvo::platform::net
