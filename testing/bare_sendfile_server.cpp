/*
 * Keeps the bytes in an anonymous in-memory file and answers each loopback connection with them,
 * whatever it asked for. Setup that can fail happens in start, which hands ready descriptors to
 * the constructor, and that starts the serving thread. The destructor wakes the thread, joins it
 * and only then closes the descriptors it was using.
 */
#include "testing/bare_sendfile_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zuvo::testing {

std::expected<std::unique_ptr<BareSendfileServer>, std::string> BareSendfileServer::start(
    std::string_view bytes) {
    const int file = ::memfd_create("bare-sendfile", MFD_CLOEXEC);
    if (file < 0 || ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        return std::unexpected(std::string("memfd: ") + std::strerror(errno));
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one at bind and getsockname writes it back
    // here.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::unexpected(std::string("listen: ") + std::strerror(errno));
    }
    return std::unique_ptr<BareSendfileServer>(
        new BareSendfileServer(listener, file, bytes.size(), ntohs(address.sin_port)));
}

// The thread is the last member, so the descriptors, the size and the stop flag are initialized
// before serve reads them.
BareSendfileServer::BareSendfileServer(int listener, int file, std::uint64_t size, std::uint16_t port)
    : m_listener(listener), m_file(file), m_size(size), m_port(port), m_thread([this] { serve(); }) {}

BareSendfileServer::~BareSendfileServer() {
    // Set before the shutdown, so that the accept it wakes finds the flag and the loop ends.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
    ::close(m_file);
}

void BareSendfileServer::serve() {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_size) + "\r\nConnection: close\r\n\r\n";
    while (!m_stopping) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        std::string request;
        char buffer[1024];
        // The blank line may arrive split over two reads, so the whole text so far is searched.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t read = ::recv(connection, buffer, sizeof buffer, 0);
            if (read <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(read));
        }
        if (::send(connection, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
            off_t offset = 0;
            // sendfile advances the offset and may send less than asked: of 5000 bytes, a first
            // call that sends 3000 leaves 2000 for the next. It reads from this offset and not
            // from the file's own position, so each connection starts at byte 0.
            while (static_cast<std::uint64_t>(offset) < m_size &&
                   ::sendfile(connection, m_file, &offset, m_size - static_cast<std::uint64_t>(offset)) > 0) {
            }
        }
        ::close(connection);
    }
}

}  // namespace zuvo::testing
