#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

// Whether the path names a regular file this process may run.
bool is_executable_file(const std::filesystem::path& path);

// File writes the stream into the descriptor that the command names for it.
enum class StandardStream { NullDevice, Pipe, Inherit, File };

// What to start. The child sees exactly `environment` and nothing of this process's own
// variables. A program without a slash is looked up on the PATH of `environment` (the system's
// default path when it has none).
struct ProcessCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // The name the program sees itself started under; its path when absent (a login shell is
    // started under "-" and its name).
    std::optional<std::string> argument_zero = std::nullopt;
    std::optional<std::filesystem::path> working_folder;
    Environment environment;
    StandardStream input = StandardStream::NullDevice;
    StandardStream output = StandardStream::Pipe;
    StandardStream error = StandardStream::NullDevice;
    // Borrowed for the start only, for streams wired as File.
    int input_file = -1;
    int output_file = -1;
    int error_file = -1;
    // When set, the child leads a session of its own whose controlling terminal is this terminal
    // device, opened as its standard input, output and error; the three stream settings above
    // are then not used. The session's process group is the job's group as usual.
    std::optional<std::filesystem::path> controlling_terminal = std::nullopt;
};

struct ExitStatus {
    // The exit code of a child that ended by itself, or the signal that ended it.
    std::optional<int> exit_code;
    std::optional<int> signal;

    [[nodiscard]] bool succeeded() const { return exit_code == 0; }
};

// A started child in a process group of its own, with everything it starts in turn. Like a
// job that kills on close: destroying the ProcessJob kills the child and every descendant and
// reaps them, and they are killed too when this program dies, even by a program that moves
// itself into another group or session (job_watcher.hpp). The child is only reaped then, so its
// process id, which names the group, cannot be reused while the job exists.
class ProcessJob {
public:
    // Starts the command with standard input, output and error wired as it asks and every other
    // descriptor closed. Starting fails with the system's error (ENOENT for a program that does
    // not exist, EACCES for one that may not be run).
    static std::expected<ProcessJob, std::error_code> start(const ProcessCommand& command);

    ProcessJob(ProcessJob&& other) noexcept;
    ProcessJob& operator=(ProcessJob&& other) noexcept;
    ProcessJob(const ProcessJob&) = delete;
    ProcessJob& operator=(const ProcessJob&) = delete;
    ~ProcessJob();

    [[nodiscard]] pid_t process_id() const { return m_process_id; }

    // This side of the pipes asked for; taking one leaves an empty descriptor behind.
    FileDescriptor take_input() { return std::move(m_input); }
    FileDescriptor take_output() { return std::move(m_output); }
    FileDescriptor take_error() { return std::move(m_error); }

    // Readable once the child has exited; for waiting without a thread.
    [[nodiscard]] int exit_descriptor() const { return m_exit_descriptor.get(); }

    // The child's status once it has exited, without waiting.
    [[nodiscard]] std::optional<ExitStatus> exit_status() const;
    // Waits on this thread until the child exits or the time has passed, whichever comes first;
    // nothing while it still runs.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, std::error_code> wait_for_exit_within(
        std::chrono::milliseconds length) const;
    // Waits on this thread until the child exits.
    [[nodiscard]] std::expected<ExitStatus, std::error_code> wait_for_exit() const;

    // Reaps the child once it has exited and gives up the group without killing it, for
    // programs whose whole purpose is to leave something running (an opener starting a browser).
    std::expected<ExitStatus, std::error_code> release_after_exit();
    // Kills the child's group only, reaps the child and gives up the rest, as a terminal does to
    // the jobs of its shell that ignore its hang-up.
    void kill_group_and_release();

    // Sends SIGKILL to the child and every descendant, and to what they leave behind later.
    void kill_group() const;
    // Whether any process of the job, the exited child aside, still runs.
    [[nodiscard]] bool group_has_running_members() const;

private:
    ProcessJob() = default;
    void end();

    pid_t m_process_id = -1;
    pid_t m_watcher_id = -1;
    // The watcher's socket: its exit report is the child's exit.
    FileDescriptor m_exit_descriptor;
    FileDescriptor m_input;
    FileDescriptor m_output;
    FileDescriptor m_error;
};

}  // namespace zuvo::platform
