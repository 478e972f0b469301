#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/plugin_host/host_owner.hpp"
#include "app/plugin_host/host_program_path.hpp"
#include "platform/async_pipe.hpp"
#include "platform/cancellation.hpp"
#include "platform/counting_semaphore.hpp"
#include "platform/process_job.hpp"

// The long-running processes that plugin pages start: who started each, how to stop it and its
// standard input, by handle. Handles are never reused while the application runs.
namespace zuvo::app::plugin_host {

inline constexpr std::size_t host_process_limit = 64;

inline constexpr std::string_view page_reloaded_text = "The page reloaded";
inline constexpr std::string_view too_many_processes_text = "Too many processes are running";
inline constexpr std::string_view no_such_process_text = "No such process";
inline constexpr std::string_view process_input_closed_text = "The process input is closed";

// A process's standard input, shared by the writes in progress; writes take `turn` so that they
// run one at a time, and the pipe closes when the last holder lets go.
struct HostProcessInput {
    HostProcessInput(boost::asio::any_io_executor executor, platform::FileDescriptor descriptor)
        : pipe(std::move(executor), std::move(descriptor)) {}

    platform::AsyncPipe pipe;
    platform::CountingSemaphore turn{1};
};

struct HostProcessEntry {
    // Writes and kills must speak as the caller that started it.
    HostOwner owner;
    // Fired to ask the process's waiter to kill it; taken by the first kill.
    std::optional<platform::CancelSignal> kill_sender;
    std::shared_ptr<HostProcessInput> input;
};

// A process registered and started: the waiter's share of it.
struct StartedHostProcess {
    std::uint64_t handle = 0;
    platform::ProcessJob job;
    platform::CancelSignal kill;
};

class HostProcesses {
public:
    explicit HostProcesses(
        ResourceFolderLookup resource_folder = platform::shell::application_resource_folder)
        : m_resource_folder(std::move(resource_folder)) {}

    [[nodiscard]] std::uint64_t page_generation() const;
    [[nodiscard]] const ResourceFolderLookup& resource_folder() const { return m_resource_folder; }

    // Starts the command and registers it under the next handle, all under the lock, unless the
    // page reloaded since `generation` was read or 64 processes are registered. Start failures
    // name `program`.
    std::expected<StartedHostProcess, std::string> start(HostOwner owner, std::string_view program,
                                                         const platform::ProcessCommand& command,
                                                         std::uint64_t generation,
                                                         const boost::asio::any_io_executor& executor);

    // The input of the process `handle` that `owner` started, taken out of its entry with
    // `close`; none when it is closed. "No such process" when there is no such entry.
    std::expected<std::shared_ptr<HostProcessInput>, std::string> find_input(std::uint64_t handle,
                                                                             const HostOwner& owner,
                                                                             bool close);
    // Closes the input and asks the waiter to kill the process; a second kill finds nothing to do.
    std::expected<void, std::string> kill(std::uint64_t handle, const HostOwner& owner);
    // A new page generation, and every process asked to end. Entries stay until their waiters
    // remove them.
    void kill_all();
    // The waiter's last step: the entry goes, and the generation then current is answered.
    std::uint64_t remove(std::uint64_t handle);

private:
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, HostProcessEntry> m_entries;
    std::uint64_t m_next_handle = 0;
    std::uint64_t m_page_generation = 0;
    ResourceFolderLookup m_resource_folder;
};

}  // namespace zuvo::app::plugin_host
