/*
 * Runs a program under a forked watcher process that also collects the descendants the program
 * leaves behind. `start_watched_job` forks the watcher, which spawns the program and reports its
 * process id, or the error, over a socket pair. That first report is taken off the channel at
 * once, leaving the exit report for `reported_exit` to look at. The other functions steer the
 * watcher with one-byte requests, or by shutting the channel down, upon which it kills all it can
 * reach and exits.
 */
#include "platform/job_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/os_error.hpp"

namespace zuvo::platform {
namespace {

enum class ReportKind : std::int32_t { Started = 1, Exited = 2 };

// Travels as one message between two copies of the same program, so the raw layout fits both ends.
// A message of another size is not taken for a report.
struct WatcherReport {
    ReportKind kind = ReportKind::Started;
    // Started: the child's process id, or the start's error as a negative number.
    std::int32_t child_or_error = 0;
    // Exited: the exit code (or -1) and the signal (or 0).
    std::int32_t exit_code = -1;
    std::int32_t signal = 0;
};

constexpr char kill_request = 'k';
constexpr char release_request = 'r';
constexpr char group_request = 'g';
// Placed right after the standard streams, so that two `close_range` calls, 0 to 2 and 4 upwards,
// close everything else.
constexpr int watcher_channel = 3;

// Only an interrupted send is repeated. If the caller is gone the send fails without raising
// SIGPIPE, and the report is dropped.
void send_report(const WatcherReport& report) {
    while (::send(watcher_channel, &report, sizeof report, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// Everything below runs in the forked watcher of a program that has threads, so it makes system
// calls only: no allocation, no lock, no library state.

// Calls `visit` with each direct child of the watcher, read from the kernel's list of them.
template <typename Visit>
void for_each_child(Visit visit) {
    const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        return;
    }
    std::array<char, 4096> buffer{};
    // Both values outlive a single read, so an id cut by the end of the buffer, "12" and then "34
    // ", is still visited as 1234.
    pid_t number = 0;
    bool in_number = false;
    for (;;) {
        const ssize_t count = ::read(list, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        for (ssize_t index = 0; index < count; ++index) {
            const char character = buffer[static_cast<std::size_t>(index)];
            if (character >= '0' && character <= '9') {
                number = number * 10 + (character - '0');
                in_number = true;
            } else if (in_number) {
                visit(number);
                number = 0;
                in_number = false;
            }
        }
    }
    if (in_number) {
        visit(number);
    }
    ::close(list);
}

// Reaches the child's group and the watcher's direct children. Deeper descendants are handed to
// the watcher once their parents die, so callers repeat this to get to them. After the child is
// reaped its id may name a stranger's group, hence the flag.
void kill_children(pid_t child, bool child_reaped) {
    if (!child_reaped) {
        ::killpg(child, SIGKILL);  // the group the child leads, while its id cannot be reused
    }
    for_each_child([](pid_t process) { ::kill(process, SIGKILL); });
}

// Reaps what ended, the child aside: it stays unreaped so that its id, which names its group,
// is not reused while the job lives.
void reap_ended_except(pid_t child) {
    for_each_child([child](pid_t process) {
        if (process != child) {
            ::waitpid(process, nullptr, WNOHANG);
        }
    });
}

void report_exit_once(pid_t child, bool& reported) {
    if (reported) {
        return;
    }
    // Zeroed because `waitid` with WNOHANG also succeeds while the child runs, and then only a
    // zero `si_pid` shows it. WNOWAIT reads the status but leaves the child unreaped, as
    // `reap_ended_except` requires.
    siginfo_t information{};
    if (::waitid(P_PID, static_cast<id_t>(child), &information, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        information.si_pid == 0) {
        return;
    }
    WatcherReport report{.kind = ReportKind::Exited};
    // `si_status` is an exit code or a signal number depending on `si_code`: an exit with 3 is
    // sent as code 3 and signal 0, a death by SIGKILL as code -1 and signal 9.
    if (information.si_code == CLD_EXITED) {
        report.exit_code = information.si_status;
    } else {
        report.signal = information.si_status;
    }
    send_report(report);
    reported = true;
}

// Each round kills the present children and then blocks until one has ended. That death may hand
// its own children to the watcher, and the next round kills those. The loop is over when `waitpid`
// finds no child left.
[[noreturn]] void end_every_descendant(pid_t child) {
    bool child_reaped = false;
    for (;;) {
        kill_children(child, child_reaped);
        const pid_t ended = ::waitpid(-1, nullptr, 0);
        if (ended == child) {
            child_reaped = true;
        } else if (ended < 0 && errno != EINTR) {
            break;  // no children left
        }
    }
    ::_exit(0);
}

// Reaping and reporting come before the wait in every round, so an exit that happened before the
// first `poll` is not missed. A release or group request ends the watcher here; a closed channel
// or a failed `poll` leads on to `end_every_descendant`.
[[noreturn]] void watch_child(pid_t child) {
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    const int child_signals = ::signalfd(-1, &child_ended, SFD_NONBLOCK | SFD_CLOEXEC);
    bool reported = false;
    bool killing = false;
    for (;;) {
        reap_ended_except(child);
        report_exit_once(child, reported);
        // The kill request stays in force: each child that ends wakes the loop, and whatever was
        // handed over since is killed too.
        if (killing) {
            kill_children(child, false);
        }
        std::array<pollfd, 2> watches{{{watcher_channel, POLLIN, 0}, {child_signals, POLLIN, 0}}};
        // Without a signal descriptor, a short period stands in for it.
        const int period = child_signals < 0 ? 50 : -1;
        if (::poll(watches.data(), child_signals < 0 ? 1 : 2, period) < 0 && errno != EINTR) {
            break;
        }
        // Several exits can merge into one SIGCHLD, so the signals are only drained here and the
        // next round looks at all children. A child that ends after the draining wakes `poll`
        // again.
        if (child_signals >= 0 && watches[1].revents != 0) {
            signalfd_siginfo ignored{};
            while (::read(child_signals, &ignored, sizeof ignored) > 0) {
            }
        }
        if (watches[0].revents != 0) {
            char request = 0;
            const ssize_t received = ::recv(watcher_channel, &request, 1, MSG_DONTWAIT);
            if (received == 1 && request == kill_request) {
                killing = true;
            } else if (received == 1 && request == release_request) {
                ::_exit(0);
            } else if (received == 1 && request == group_request) {
                ::killpg(child, SIGKILL);
                // Reaped only after the group was killed, while the id was still held. Descendants
                // that had left the group are not killed and outlive the watcher.
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
                ::_exit(0);
            } else if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
                // Zero bytes mean that the caller shut the channel down, closed it or died, so the
                // job does not outlive its caller unless released first.
                break;
            }
        }
    }
    end_every_descendant(child);
}

[[noreturn]] void run_watcher(int channel, const char* program, const posix_spawn_file_actions_t* actions,
                              const posix_spawnattr_t* attributes, char* const arguments[],
                              char* const environment[]) {
    sigset_t every_signal;
    // Blocking keeps a stray SIGTERM from ending the watcher and holds SIGCHLD for the signal
    // descriptor. The spawned program inherits this mask unless `attributes` sets another.
    sigfillset(&every_signal);
    ::sigprocmask(SIG_SETMASK, &every_signal, nullptr);
    // An inherited "ignore" would make the kernel reap children by itself.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &default_action, nullptr);
    ::setsid();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    if (channel != watcher_channel) {
        ::dup2(channel, watcher_channel);
    }
    pid_t child = -1;
    // Comes before the closing below, because the file actions may name descriptors still open
    // here, and after the subreaper call, so that early orphans already go to the watcher.
    const int error = ::posix_spawn(&child, program, actions, attributes, arguments, environment);
    // Nothing of this program's stays open here: not its streams, not the other ends of pipes.
    ::close_range(0, watcher_channel - 1, 0);
    ::close_range(watcher_channel + 1, ~0U, 0);
    // One field serves both outcomes: process id 4321 is sent as 4321, a missing program (ENOENT,
    // 2) as -2.
    send_report({.kind = ReportKind::Started, .child_or_error = error != 0 ? -error : child});
    if (error != 0) {
        ::_exit(0);
    }
    watch_child(child);
}

}  // namespace

std::expected<WatchedJob, std::error_code> start_watched_job(const char* program,
                                                             const posix_spawn_file_actions_t* actions,
                                                             const posix_spawnattr_t* attributes,
                                                             char* const arguments[],
                                                             char* const environment[]) {
    int ends[2] = {-1, -1};
    // SOCK_SEQPACKET keeps message boundaries, so one receive takes exactly one report or request.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return std::unexpected(last_os_error());
    }
    FileDescriptor ours(ends[0]);
    FileDescriptor theirs(ends[1]);
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        run_watcher(theirs.get(), program, actions, attributes, arguments, environment);
    }
    if (watcher < 0) {
        return std::unexpected(last_os_error());
    }
    // While this process held the watcher's end too, a watcher that died early would leave the
    // receive below waiting forever instead of returning 0.
    theirs.reset();
    WatcherReport report{};
    ssize_t received = 0;
    while ((received = ::recv(ours.get(), &report, sizeof report, 0)) < 0 && errno == EINTR) {
    }
    if (received != static_cast<ssize_t>(sizeof report) || report.kind != ReportKind::Started ||
        report.child_or_error <= 0) {
        while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
        }
        // A report of -2 becomes error 2 again; a watcher that ended without any report gives
        // ECHILD.
        const int error = received == static_cast<ssize_t>(sizeof report) && report.child_or_error < 0
                              ? -report.child_or_error
                              : ECHILD;
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    // The job now owns the channel. Closing it makes the watcher kill the job, so it must stay
    // open for as long as the job should run.
    return WatchedJob{watcher, static_cast<pid_t>(report.child_or_error), std::move(ours)};
}

// Peeks without waiting, so the exit report stays queued and later calls give the same answer.
// Nothing means that no exit has been reported yet.
std::optional<ExitStatus> reported_exit(int channel) {
    WatcherReport report{};
    ssize_t received = 0;
    while ((received = ::recv(channel, &report, sizeof report, MSG_PEEK | MSG_DONTWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (received == static_cast<ssize_t>(sizeof report) && report.kind == ReportKind::Exited) {
        if (report.signal != 0) {
            return ExitStatus{.exit_code = std::nullopt, .signal = report.signal};
        }
        return ExitStatus{.exit_code = report.exit_code, .signal = std::nullopt};
    }
    // The watcher is gone and left no exit report, as after `end_watched_job` on a running child;
    // this counts as a death by SIGKILL.
    if (received == 0) {
        return ExitStatus{.exit_code = std::nullopt, .signal = SIGKILL};
    }
    return std::nullopt;
}

// The watcher stays on after this request, so the child's exit can still be read with
// `reported_exit`.
void ask_watcher_to_kill(int channel) {
    ::send(channel, &kill_request, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The watcher exits and leaves the job running. An exit not reported by then is never reported,
// and `reported_exit` will answer SIGKILL.
void ask_watcher_to_release(int channel) {
    ::send(channel, &release_request, 1, MSG_NOSIGNAL);
}

void ask_watcher_to_kill_group_and_release(int channel) {
    ::send(channel, &group_request, 1, MSG_NOSIGNAL);
}

// Closes only the sending direction: the watcher reads the end of the channel, while a report it
// already sent can still be read here.
void end_watched_job(int channel) {
    ::shutdown(channel, SHUT_WR);
}

bool watched_job_has_running_members(pid_t watcher, pid_t child) {
    const auto runs = [](const std::string& process) {
        std::ifstream stat_file("/proc/" + process + "/stat");
        std::string line;
        if (!std::getline(stat_file, line)) {
            return false;
        }
        // The command name in field 2 may hold spaces and parentheses; field 3 follows the last ')'.
        const auto name_end = line.rfind(')');
        // In "4321 (a) b) S 1" the state S stands two places after the last ')', past one space.
        if (name_end == std::string::npos || name_end + 2 >= line.size()) {
            return false;
        }
        const char state = line[name_end + 2];
        // A zombie or dead process still has an entry in /proc but no longer runs.
        return state != 'Z' && state != 'X';
    };
    const std::string child_text = std::to_string(child);
    if (runs(child_text)) {
        return true;
    }
    // Once the child has exited, all it left is handed to the watcher.
    const auto own = std::to_string(watcher);
    std::ifstream list("/proc/" + own + "/task/" + own + "/children");
    std::string process;
    while (list >> process) {
        // The unreaped child is in this list as well and was already checked above.
        if (process != child_text && runs(process)) {
            return true;
        }
    }
    return false;
}

}  // namespace zuvo::platform
