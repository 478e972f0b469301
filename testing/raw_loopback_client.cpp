/*
 * Wraps one blocking IPv4 TCP socket that the object owns and closes. Bytes go out exactly as
 * given, and the read methods differ in when they stop: at a byte count, at the close or at a time
 * limit. A one-shot helper chains connect, send and reading to the close.
 */
#include "testing/raw_loopback_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace zuvo::testing {

std::expected<RawLoopbackClient, std::string> RawLoopbackClient::connect(std::uint16_t port,
                                                                         const char* host) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return std::unexpected(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes only numeric addresses, so a name such as localhost is refused here without
    // a lookup.
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        ::close(descriptor);
        return std::unexpected(std::string("not an address: ") + host);
    }
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is taken before close, which may change errno.
        const std::string reason = std::strerror(errno);
        ::close(descriptor);
        return std::unexpected("connect: " + reason);
    }
    return RawLoopbackClient(descriptor);
}

// The source is left with -1, so its destructor does not close the descriptor a second time.
RawLoopbackClient::RawLoopbackClient(RawLoopbackClient&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

RawLoopbackClient& RawLoopbackClient::operator=(RawLoopbackClient&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

RawLoopbackClient::~RawLoopbackClient() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

bool RawLoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the bytes, so the loop goes on with the rest.
        // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end
        // the process.
        const ssize_t sent = ::send(m_descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawLoopbackClient::shutdown_send() {
    ::shutdown(m_descriptor, SHUT_WR);
}

RawLoopbackClient::Received RawLoopbackClient::read_until_close(std::chrono::milliseconds limit) {
    // No string can reach npos bytes, so only the close or the limit ends the read.
    return read_at_least(std::string::npos, limit);
}

RawLoopbackClient::Received RawLoopbackClient::read_at_least(std::size_t count,
                                                             std::chrono::milliseconds limit) {
    Received received;
    // One deadline covers the whole read, however many pieces arrive. The result may exceed count,
    // as each recv takes whatever fits the buffer, and a count of 0 returns at once.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65'536];
    while (received.bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd waiting{m_descriptor, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check, which decides whether
        // to stop.
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        const ssize_t read = ::recv(m_descriptor, buffer, sizeof buffer, 0);
        if (read <= 0) {
            received.closed = true;
            break;
        }
        received.bytes.append(buffer, static_cast<std::size_t>(read));
    }
    return received;
}

std::optional<std::uint64_t> RawLoopbackClient::count_until_close(std::chrono::milliseconds limit) {
    // A silent server ends the wait through the receive time-out, not through a poll per read.
    timeval wait{static_cast<time_t>(limit.count() / 1000),
                 static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The time-out set above, 2 s and 500000 µs for a limit of 2500 ms, starts anew with each
    // recv. It therefore bounds the silence between pieces, not the whole transfer.
    std::vector<char> buffer(1 << 20);
    std::uint64_t count = 0;
    for (;;) {
        const ssize_t read = ::recv(m_descriptor, buffer.data(), buffer.size(), 0);
        if (read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return count;
        }
        if (read < 0) {
            return std::nullopt;
        }
        count += static_cast<std::uint64_t>(read);
    }
}

std::string raw_loopback_exchange(std::uint16_t port, std::string_view request) {
    auto client = RawLoopbackClient::connect(port);
    if (!client || !client->send(request)) {
        return {};
    }
    auto received = client->read_until_close(std::chrono::seconds(30));
    // Bytes that arrived without a close are dropped, so a partial answer is not taken for a whole
    // one.
    return received.closed ? std::move(received.bytes) : std::string();
}

}  // namespace zuvo::testing
