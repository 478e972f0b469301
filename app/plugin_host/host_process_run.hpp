#pragma once

#include <cstdint>
#include <memory>

#include "app/plugin_host/host_processes.hpp"
#include "platform/clock.hpp"
#include "platform/shell/shell.hpp"

// The life of a started process: two tasks that turn its output into events, and its waiter,
// which ends it when asked, clears its group and reports its end.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t host_process_read_size = 65536;
// A pump stops reading while its page has more than this not yet taken, so that a process that
// writes faster than the page takes its events waits on its pipe instead of filling memory.
inline constexpr std::size_t host_process_untaken_limit = 1 << 20;
inline constexpr std::chrono::seconds host_process_drain_limit{3};
// What a process reports when it was killed on request.
inline constexpr int host_process_killed_code = 1;

// The code of the "exit" event: the exit code, or 128 and the signal for a child ended by a
// signal (as a shell reports it, and as zuvo-agent-command exits for its own child).
int host_process_exit_code(const platform::ExitStatus& status);

struct WatchedHostProcess {
    StartedHostProcess started;
    std::uint64_t generation = 0;
    platform::shell::EventChannel channel;
};

// Starts both output tasks and the waiter on `executor`; returns at once.
void host_process_watch(const boost::asio::any_io_executor& executor,
                        std::shared_ptr<HostProcesses> processes, WatchedHostProcess process,
                        platform::Clock& clock);

}  // namespace zuvo::app::plugin_host
