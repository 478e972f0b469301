/*
 * Starts programs and shell commands, signals them and reports how they ended as one number. Shell
 * command lines go through system and popen, while programs with an exact environment go through
 * posix_spawn. A process id belongs to its child only until the child is reaped, so ChildProcess
 * stores the status as soon as waitpid gives it and sends no signal afterwards. Questions about
 * processes that are not children are answered from /proc or by kill.
 */
#include "testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zuvo::testing {
namespace {

// Exit code 3 gives 3 and an end by SIGKILL, number 9, gives 137. The -1 with which system and
// pclose report their own failure is no wait status, so it is sorted out before the macros see it.
int status_of(int wait_status) {
    if (wait_status == -1) {
        return -1;
    }
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return -1;
}

int signal_number(Signal signal) {
    switch (signal) {
        case Signal::Kill:
            return SIGKILL;
        case Signal::Interrupt:
            return SIGINT;
        case Signal::HangUp:
            return SIGHUP;
        case Signal::Terminate:
            break;
    }
    return SIGTERM;
}

// The pointers borrow from the texts, which must be neither changed nor destroyed while the array
// is in use. The closing null marks the end for posix_spawn, so no texts at all still make a valid
// empty list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// A command that the shell cannot find gives the shell's own code, 127.
int command_status(const std::string& command_line) {
    return status_of(std::system(command_line.c_str()));
}

// An empty result can mean no output or a pipe that could not be opened.
std::string command_output(const std::string& command_line) {
    std::string output;
    std::FILE* pipe = ::popen(command_line.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, read);
    }
    ::pclose(pipe);
    return output;
}

void signal_process(int process_id, Signal signal) {
    ::kill(process_id, signal_number(signal));
}

// Signal 0 delivers nothing and only checks the id; a zombie still exists until it is reaped.
bool process_exists(int process_id) {
    return ::kill(process_id, 0) == 0;
}

bool process_is_running(int process_id) {
    std::ifstream stat_file("/proc/" + std::to_string(process_id) + "/stat");
    std::string line;
    if (!std::getline(stat_file, line)) {
        return false;
    }
    // The state follows the command name, which may itself hold spaces and parentheses.
    const auto name_end = line.rfind(')');
    // In "42 (a b) S 1" the last parenthesis is at index 7, a space follows, and the state is at
    // index 9.
    if (name_end == std::string::npos || name_end + 2 >= line.size()) {
        return false;
    }
    const char state = line[name_end + 2];
    return state != 'Z' && state != 'X';
}

bool process_group_runs(int group) {
    // Field 3 of /proc/PID/stat is the state and field 5 the group; fields resume after the last
    // ')', since the command name may hold both.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Entries that are not processes, and processes that end during the walk, have no stat
        // line to read and are skipped.
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat_file, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        // From "42 (sh) S 1 40" this leaves " S 1 40": state S, parent 1, group 40.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        int parent = 0;
        int member_group = 0;
        if (fields >> state >> parent >> member_group && member_group == group && state != 'Z' &&
            state != 'X') {
            return true;
        }
    }
    return false;
}

// The exit status is dropped, so a program that fails still gives what it wrote.
std::optional<std::string> program_output(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments,
                                          const std::map<std::string, std::string>& environment) {
    std::vector<std::string> argument_texts{program.string()};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment_texts;
    for (const auto& [name, value] : environment) {
        environment_texts.push_back(name + "=" + value);
    }
    auto argument_pointers = pointers_to(argument_texts);
    auto environment_pointers = pointers_to(environment_texts);
    int ends[2];
    // Both ends close when the program starts, while the copy that dup2 puts on standard output
    // stays open.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t process_id = -1;
    // The path is used as given, without a search of PATH. A failure comes back as a nonzero
    // result.
    const int started = ::posix_spawn(&process_id, argument_texts.front().c_str(), &actions, nullptr,
                                      argument_pointers.data(), environment_pointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t read = 0;
    // The read ends only when every write end is closed, which is why the parent's own was closed
    // above. Waiting for the child first could hang once its output had filled the pipe.
    while (started == 0 && (read = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(read));
    }
    ::close(ends[0]);
    if (started != 0) {
        return std::nullopt;
    }
    ::waitpid(process_id, nullptr, 0);
    return output;
}

// Environment entries are whole NAME=value texts. When the start fails the id stays -1, which
// turns the other methods into no-ops.
ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    std::vector<std::string> argument_texts{program.string()};
    argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment_texts = environment;
    auto argument_pointers = pointers_to(argument_texts);
    auto environment_pointers = pointers_to(environment_texts);
    pid_t process_id = -1;
    if (::posix_spawn(&process_id, argument_texts.front().c_str(), nullptr, nullptr, argument_pointers.data(),
                      environment_pointers.data()) == 0) {
        m_process_id = process_id;
    }
}

ChildProcess::~ChildProcess() {
    // Once a status is stored the child has been reaped and its id may belong to another process,
    // so nothing is killed.
    if (m_process_id > 0 && !m_status) {
        ::kill(m_process_id, SIGKILL);
        ::waitpid(m_process_id, nullptr, 0);
    }
}

// Polls every 20 ms and keeps the status, so later calls return it at once. A child that never
// started gives nothing without waiting.
std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_status && m_process_id > 0) {
        int status = 0;
        if (::waitpid(m_process_id, &status, WNOHANG) == m_process_id) {
            m_status = status_of(status);
            break;
        }
        // Checked after waitpid, so a limit of zero still looks once. With a limit of 50 ms the
        // looks fall at about 0, 20, 40 and 60 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return m_status;
}

void ChildProcess::signal(Signal signal) const {
    if (m_process_id > 0 && !m_status) {
        ::kill(m_process_id, signal_number(signal));
    }
}

CommandWithInput::CommandWithInput(const std::string& command_line)
    : m_pipe(::popen(command_line.c_str(), "w")) {}

CommandWithInput::~CommandWithInput() {
    finish();
}

bool CommandWithInput::write(std::string_view text) {
    // The flush hands the text to the command now rather than when the pipe is closed.
    return m_pipe != nullptr && std::fwrite(text.data(), 1, text.size(), m_pipe) == text.size() &&
           std::fflush(m_pipe) == 0;
}

// Closing the pipe is what lets the command see the end of its input. A second call finds no pipe
// and gives -1, not the earlier status, so the destructor may follow an explicit finish.
int CommandWithInput::finish() {
    if (m_pipe == nullptr) {
        return -1;
    }
    const int status = status_of(::pclose(m_pipe));
    m_pipe = nullptr;
    return status;
}

bool descriptor_is_open(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

// Reading from the result meets the end at once. The caller owns the descriptor and closes it; -1
// means no pipe could be made.
int pipe_read_end_without_writer() {
    int ends[2];
    if (::pipe(ends) != 0) {
        return -1;
    }
    ::close(ends[1]);
    return ends[0];
}

bool write_all(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written <= 0) {
            return false;
        }
        // A write may take only part of the text: if it takes 2 bytes of "hello", the next one
        // starts at "llo".
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads one byte at a time so that nothing after the line feed is consumed and the next call
// starts there. The limit covers the whole line, and a partial line is dropped when it passes.
std::optional<std::string> read_line(int descriptor, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond counts as passed, and poll never gets a negative timeout,
        // which would wait without end.
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd wait{descriptor, POLLIN, 0};
        char character = 0;
        if (::poll(&wait, 1, static_cast<int>(left.count())) != 1 || ::read(descriptor, &character, 1) != 1) {
            return std::nullopt;
        }
        if (character == '\n') {
            return line;
        }
        line += character;
    }
}

}  // namespace zuvo::testing
