/*
 * Listens on a Unix socket and accepts clients without ever answering them. The constructor starts
 * a thread that runs serve, which waits on the listener and on a pipe; the destructor writes to
 * the pipe to end it. The thread alone touches the accepted descriptors until it is joined, while
 * the atomic count lets other threads follow its progress.
 */
#include "testing/silent_session_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zuvo::testing {

SilentSessionBus::SilentSessionBus() {
    const std::string path = (m_folder / "bus").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null. Each early return leaves the address
    // empty and no thread running.
    if (path.size() >= sizeof address.sun_path || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        return;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0) {
        return;
    }
    // Set only once the socket listens, so a client given this address can connect right away.
    m_address = "unix:path=" + path;
    m_thread = std::thread([this] { serve(); });
}

SilentSessionBus::~SilentSessionBus() {
    // The join must come before the closing below, because serve still uses these descriptors and
    // adds to the list.
    if (m_thread.joinable()) {
        const char wake = 0;
        static_cast<void>(::write(m_wake[1], &wake, 1));
        m_thread.join();
    }
    for (int descriptor : m_accepted) {
        ::close(descriptor);
    }
    for (int descriptor : {m_listener, m_wake[0], m_wake[1]}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

void SilentSessionBus::serve() {
    while (true) {
        // The poll has no timeout, so only a client or the wake byte ends the wait.
        pollfd watched[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            continue;
        }
        // The pipe is checked before accepting, so waiting clients cannot delay the shutdown.
        if (watched[1].revents != 0) {
            return;
        }
        const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            // What the client says is left unread: it waits for an answer that never comes.
            m_accepted.push_back(accepted);
            ++m_connections;
        }
    }
}

bool SilentSessionBus::wait_for_connections(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_connections < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zuvo::testing
