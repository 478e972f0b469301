/*
 * Lets the first copy of a program on a socket path take over the arguments of later copies.
 * claim_single_instance decides the role with a file lock: the holder listens on a Unix socket in
 * a background thread, while a later copy sends its arguments through forward and waits for the
 * answer. In both directions the end of the stream marks the end of a message. The lock, not the
 * socket file, tells whether a copy is running, so the socket file is created and removed only
 * while the lock is held.
 */
#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/environment.hpp"

namespace zuvo::platform::shell {
namespace {

using namespace std::chrono_literals;

// A hand-over is one connection: the working folder and each argument, each ended by a NUL
// byte, then the end of the stream; the running copy answers "ok".
constexpr std::size_t largest_hand_over = 1 << 20;
constexpr auto forward_deadline = 5s;
// Applies to each poll in read_all, so the wait starts again whenever bytes arrive.
constexpr int read_timeout_milliseconds = 2000;
constexpr std::string_view acknowledgement = "ok";

// Owns one file descriptor, with -1 for none. Moving leaves -1 behind, so each descriptor has one
// owner and is closed once; declaring the move operations also removes the copies.
class Descriptor {
public:
    explicit Descriptor(int value = -1) : m_value(value) {}
    Descriptor(Descriptor&& other) noexcept : m_value(std::exchange(other.m_value, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset(std::exchange(other.m_value, -1));
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset(int value = -1) {
        if (m_value >= 0) {
            ::close(m_value);
        }
        m_value = value;
    }
    [[nodiscard]] int get() const { return m_value; }
    [[nodiscard]] bool valid() const { return m_value >= 0; }

private:
    int m_value;
};

std::string system_error_text(int error) {
    return std::strerror(error);
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // Equality is refused too, as the terminating NUL needs a byte: Linux gives sun_path 108
    // bytes, so the longest accepted path has 107.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an error return; otherwise SIGPIPE would be raised, which ends
        // the process by default.
        const ssize_t written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads until the peer ends its side, within the time limit and the size limit.
std::optional<std::string> read_all(int descriptor, std::size_t limit) {
    std::string bytes;
    char buffer[4096];
    while (true) {
        pollfd wait{descriptor, POLLIN, 0};
        const int ready = ::poll(&wait, 1, read_timeout_milliseconds);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the wait ran out. Bytes already received are dropped, since a message is
        // complete only at the end of the stream.
        if (ready <= 0) {
            return std::nullopt;
        }
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > limit) {
            return std::nullopt;
        }
    }
}

std::string encode(const InstanceArguments& arguments) {
    std::string bytes = arguments.working_folder;
    bytes += '\0';
    for (const std::string& argument : arguments.arguments) {
        bytes += argument;
        bytes += '\0';
    }
    return bytes;
}

// Splits the bytes back into what encode joined: "/home\0a\0\0" gives the folder "/home" and the
// arguments "a" and "". The required last NUL ensures that every find succeeds and that parts
// holds at least the folder, so parts.front() is valid.
std::optional<InstanceArguments> decode(std::string_view bytes) {
    if (bytes.empty() || bytes.back() != '\0') {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\0', start);
        parts.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    InstanceArguments arguments;
    arguments.working_folder = std::move(parts.front());
    arguments.arguments.assign(std::make_move_iterator(parts.begin() + 1),
                               std::make_move_iterator(parts.end()));
    return arguments;
}

Descriptor connect_to(const sockaddr_un& address) {
    Descriptor descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!descriptor.valid()) {
        return descriptor;
    }
    if (::connect(descriptor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        descriptor.reset();
    }
    return descriptor;
}

std::expected<void, std::string> forward(const sockaddr_un& address, const InstanceArguments& mine) {
    // The running copy may hold the lock a moment before it listens.
    const auto deadline = std::chrono::steady_clock::now() + forward_deadline;
    Descriptor connection;
    while (!(connection = connect_to(address)).valid()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("Could not reach the running Zuvo");
        }
        std::this_thread::sleep_for(50ms);
    }
    // Closing the write side is what ends the message, as the other end's read_all returns its
    // bytes only at the end of the stream. The read side stays open for the answer.
    if (!write_all(connection.get(), encode(mine)) || ::shutdown(connection.get(), SHUT_WR) != 0) {
        return std::unexpected("Could not hand the arguments to the running Zuvo");
    }
    const std::optional<std::string> answer = read_all(connection.get(), 64);
    if (!answer || *answer != acknowledgement) {
        return std::unexpected("The running Zuvo did not take the arguments");
    }
    return {};
}

class UnixInstanceListener final : public InstanceListener {
public:
    UnixInstanceListener(Descriptor lock, Descriptor listening, std::filesystem::path socket_path,
                         std::function<void(InstanceArguments)> on_second_copy)
        : m_lock(std::move(lock)),
          m_listening(std::move(listening)),
          m_wake(::eventfd(0, EFD_CLOEXEC)),
          m_socket_path(std::move(socket_path)),
          m_on_second_copy(std::move(on_second_copy)) {
        // Started in the body, once the members that serve uses are set up. The thread keeps this,
        // so the object must stay at one address.
        m_thread = std::thread([this] { serve(); });
    }

    // Wakes the thread, joins it, then removes the socket file. Members are destroyed after this
    // body, so m_lock is still held at the removal and no new copy can have bound the path yet.
    // The join waits for a running take and its callback, so the listener must not be destroyed
    // from on_second_copy: a thread cannot join itself.
    ~UnixInstanceListener() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
        m_thread.join();
        std::error_code ignored;
        std::filesystem::remove(m_socket_path, ignored);
    }

private:
    void serve() {
        while (true) {
            pollfd waits[2] = {{m_listening.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // The wake-up is looked at first, so connections still queued at shutdown are not
            // taken. The eventfd is never read and therefore stays readable once written.
            if ((waits[1].revents & POLLIN) != 0) {
                return;
            }
            Descriptor connection(::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.valid()) {
                // The sender's read_all returns only when this connection closes, which happens
                // after take and its callback return. on_second_copy must therefore finish within
                // the sender's read timeout.
                take(connection.get());
            }
        }
    }

    void take(int connection) {
        // Only this user's own programs may hand arguments over.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
            return;
        }
        const std::optional<std::string> bytes = read_all(connection, largest_hand_over);
        if (!bytes) {
            return;
        }
        std::optional<InstanceArguments> arguments = decode(*bytes);
        if (!arguments) {
            return;
        }
        // Answered before the callback, so "ok" says that the arguments arrived and were decoded,
        // not that they were acted on.
        write_all(connection, acknowledgement);
        m_on_second_copy(std::move(*arguments));
    }

    Descriptor m_lock;
    Descriptor m_listening;
    Descriptor m_wake;
    std::filesystem::path m_socket_path;
    std::function<void(InstanceArguments)> m_on_second_copy;
    std::thread m_thread;
};

}  // namespace

std::optional<std::filesystem::path> single_instance_socket_path(std::string_view application_identifier) {
    const std::optional<std::string> runtime = environment_variable("XDG_RUNTIME_DIR");
    // A relative value would make the socket depend on each copy's working folder, so it counts as
    // no runtime folder. With "/run/user/1000" and "app" the result is
    // "/run/user/1000/app.instance".
    if (!runtime || runtime->empty() || !std::filesystem::path(*runtime).is_absolute()) {
        return std::nullopt;
    }
    return std::filesystem::path(*runtime) / (std::string(application_identifier) + ".instance");
}

std::expected<InstanceClaim, std::string> claim_single_instance(
    const std::filesystem::path& socket_path, const InstanceArguments& mine,
    std::function<void(InstanceArguments)> on_second_copy, WhenAnotherCopyRuns when_another_runs) {
    const std::optional<sockaddr_un> address = socket_address(socket_path);
    if (!address) {
        return std::unexpected("The single-instance socket path is too long");
    }
    const std::string lock_path = socket_path.string() + ".lock";
    Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) {
        return std::unexpected("Could not open the single-instance lock: " + system_error_text(errno));
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, the normal sign of another copy;
    // other errors are real failures. The kernel drops the lock when the holder's process ends,
    // even by a crash, so the lock file can stay on disk.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            return std::unexpected("Could not take the single-instance lock: " + system_error_text(errno));
        }
        if (when_another_runs == WhenAnotherCopyRuns::KeepThem) {
            return InstanceClaim{};
        }
        auto forwarded = forward(*address, mine);
        if (!forwarded) {
            return std::unexpected(forwarded.error());
        }
        return InstanceClaim{};
    }
    // The lock is ours, so a socket left behind belongs to a copy that has ended.
    ::unlink(socket_path.c_str());
    Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listening.valid() ||
        ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::listen(listening.get(), 8) != 0) {
        return std::unexpected("Could not listen for other Zuvo copies: " + system_error_text(errno));
    }
    // Ownership of the lock moves into the listener; were it left in this function, it would be
    // released on return and a later copy could claim the same path.
    return InstanceClaim{std::make_unique<UnixInstanceListener>(std::move(lock), std::move(listening),
                                                                socket_path, std::move(on_second_copy))};
}

}  // namespace zuvo::platform::shell
