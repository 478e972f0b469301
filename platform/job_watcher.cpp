#include "platform/job_watcher.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/deliberate_leak.hpp"

namespace zuvo::platform {
namespace {

struct WatcherMessage {
    std::int32_t group = 0;
    // 1 to watch the group, 0 to forget it.
    std::int32_t watch = 0;
};

// More groups than this at once are not watched; the program never runs that many jobs.
constexpr std::size_t watched_group_capacity = 4096;
constexpr int watcher_channel = 3;

void remember_group(std::array<pid_t, watched_group_capacity>& groups, std::size_t& count,
                    const WatcherMessage& message) {
    if (message.watch != 0) {
        if (count < groups.size()) {
            groups[count++] = message.group;
        }
        return;
    }
    for (std::size_t index = 0; index < count; ++index) {
        if (groups[index] == message.group) {
            groups[index] = groups[--count];
            return;
        }
    }
}

// Runs in the forked child of a program that has threads, so it makes system calls only: no
// allocation, no lock, no library state.
[[noreturn]] void watch_until_program_ends(int channel) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int terminal_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        ::sigaction(terminal_signal, &ignore, nullptr);
    }
    ::setsid();
    if (channel != watcher_channel) {
        ::dup2(channel, watcher_channel);
    }
    ::close_range(0, watcher_channel - 1, 0);
    ::close_range(watcher_channel + 1, ~0U, 0);
    static std::array<pid_t, watched_group_capacity> groups{};
    std::size_t count = 0;
    for (;;) {
        WatcherMessage message;
        const ssize_t received = ::recv(watcher_channel, &message, sizeof message, 0);
        if (received == static_cast<ssize_t>(sizeof message)) {
            remember_group(groups, count, message);
        } else if (received == 0 || (received < 0 && errno != EINTR)) {
            break;
        }
    }
    for (std::size_t index = 0; index < count; ++index) {
        ::killpg(groups[index], SIGKILL);
    }
    ::_exit(0);
}

class JobWatcher {
public:
    void tell(pid_t group, bool watch) {
        const std::scoped_lock hold(m_lock);
        if (!m_started) {
            m_started = true;
            start();
        }
        if (m_channel < 0) {
            return;
        }
        const WatcherMessage message{static_cast<std::int32_t>(group), watch ? 1 : 0};
        while (::send(m_channel, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }

private:
    void start() {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            return;
        }
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            watch_until_program_ends(ends[1]);
        }
        ::close(ends[1]);
        if (watcher < 0) {
            ::close(ends[0]);
            return;
        }
        m_channel = ends[0];
    }

    std::mutex m_lock;
    bool m_started = false;
    // Kept open until the program ends: its end is what the watcher waits for.
    int m_channel = -1;
};

JobWatcher& job_watcher() {
    // Never destroyed, so that the channel stays open while static destructors run.
    static auto* watcher = [] {
        auto* made = new JobWatcher;
        declare_deliberate_leak(made);
        return made;
    }();
    return *watcher;
}

}  // namespace

void watch_job_group(pid_t group) {
    job_watcher().tell(group, true);
}

void forget_job_group(pid_t group) {
    job_watcher().tell(group, false);
}

}  // namespace zuvo::platform
