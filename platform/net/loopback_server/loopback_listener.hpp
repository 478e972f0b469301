#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "platform/runtime.hpp"

namespace zuvo::platform::net {

// One accepted TCP connection of a loopback listener. Reading and writing may run at the same
// time from two coroutines of one strand; cancelling a coroutine ends its pending read or write.
class LoopbackConnection {
public:
    LoopbackConnection(LoopbackConnection&&) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&&) noexcept;
    ~LoopbackConnection();

    // Up to `buffer.size()` bytes; 0 once the peer has closed its sending side.
    Task<std::expected<std::size_t, std::error_code>> read_some(std::span<char> buffer);
    // Every byte, or the error that stopped the writing; a write that takes no byte is an error.
    Task<std::expected<void, std::error_code>> write_all(std::span<const char> bytes);
    // Ends both directions at once; pending reads and writes end with an error.
    void close();
    // Where its reads and writes complete: the executor it was accepted for.
    [[nodiscard]] asio::any_io_executor executor() const;

    struct Socket;

private:
    friend class LoopbackListener;
    explicit LoopbackConnection(std::unique_ptr<Socket> socket);

    std::unique_ptr<Socket> m_socket;
};

// A TCP listener on 127.0.0.1 at a port the system picks, in non-blocking mode.
class LoopbackListener {
public:
    // Bound and listening; the error of the first step that failed otherwise.
    static std::expected<LoopbackListener, std::error_code> open(asio::any_io_executor executor);

    LoopbackListener(LoopbackListener&&) noexcept;
    LoopbackListener& operator=(LoopbackListener&&) noexcept;
    ~LoopbackListener();

    // "127.0.0.1:" and the port in decimal, as the system reports the local address.
    [[nodiscard]] const std::string& address() const { return m_address; }
    [[nodiscard]] std::uint16_t port() const { return m_port; }

    // The next connection, its reads and writes run on `connection_executor`.
    Task<std::expected<LoopbackConnection, std::error_code>> accept(
        asio::any_io_executor connection_executor);
    void close();

    struct Acceptor;

private:
    LoopbackListener(std::unique_ptr<Acceptor> acceptor, std::string address, std::uint16_t port);

    std::unique_ptr<Acceptor> m_acceptor;
    std::string m_address;
    std::uint16_t m_port = 0;
};

}  // namespace zuvo::platform::net
