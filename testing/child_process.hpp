#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::testing {

// The exit status of a shell command line: its exit code, 128 + the signal that ended it, or -1
// when no shell could run it.
int command_status(const std::string& command_line);

// What a shell command line writes to its standard output (its exit status is not looked at).
std::string command_output(const std::string& command_line);

enum class Signal { Terminate, Kill, Interrupt, HangUp };

// Sends the signal to a process; whether a process of that id still exists afterwards is
// `process_exists`.
void signal_process(int process_id, Signal signal);
bool process_exists(int process_id);
// Whether the process exists and has not ended: a zombie that nobody has reaped yet has ended.
bool process_is_running(int process_id);
// Whether a process of the group still runs; a zombie waiting for its new parent has ended.
bool process_group_runs(int group);

// What a program started with exactly the given arguments and environment writes to its standard
// output, once it has ended; nothing when it could not be started.
std::optional<std::string> program_output(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const std::map<std::string, std::string>& environment);

// A program started with exactly the given arguments and environment; killed when it goes away
// while it still runs.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] bool started() const { return m_process_id > 0; }
    [[nodiscard]] int process_id() const { return m_process_id; }
    // The exit status (128 + the signal when one ended it), or nothing when it still runs after
    // `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    void signal(Signal signal) const;

private:
    int m_process_id = -1;
    std::optional<int> m_status;
};

// A shell command line whose standard input the test writes.
class CommandWithInput {
public:
    explicit CommandWithInput(const std::string& command_line);
    CommandWithInput(const CommandWithInput&) = delete;
    CommandWithInput& operator=(const CommandWithInput&) = delete;
    ~CommandWithInput();

    [[nodiscard]] bool started() const { return m_pipe != nullptr; }
    bool write(std::string_view text);
    // Ends the input and waits for the command: its exit status as `command_status` gives it.
    int finish();

private:
    std::FILE* m_pipe = nullptr;
};

// Whether the descriptor is open in this process.
bool descriptor_is_open(int descriptor);
// The read end of a fresh pipe whose write end is already closed.
int pipe_read_end_without_writer();
// Writes all of the text to a descriptor.
bool write_all(int descriptor, std::string_view text);
// One line read from a descriptor, without its line feed; nothing when no line ends before
// `limit` passes or the descriptor ends.
std::optional<std::string> read_line(int descriptor, std::chrono::milliseconds limit);

}  // namespace zuvo::testing
