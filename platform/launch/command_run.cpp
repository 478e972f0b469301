/*
 * Finds the program a command names, starts it as a child and waits for its exit code. While the
 * child runs, termination signals sent to this process are passed on to it. The child's id is
 * shared with the signal handler through one atomic, and a scoped object installs the handlers
 * before the spawn and puts the old ones back on every way out. The order of blocking, spawning,
 * publishing the id and unblocking is what keeps an early signal from being lost.
 */
#include "platform/launch/command_run.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/os_error.hpp"

namespace zuvo::platform::launch {

namespace {

constexpr int forwarded_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Zero means there is no child to forward to.
std::atomic<pid_t> running_child{0};

// Runs as a signal handler, so it keeps to an atomic load and kill, both of which are allowed
// there.
void forward_signal(int signal_number) {
    const pid_t child = running_child.load();
    // The check matters because kill with an id of 0 would signal this process's whole group.
    if (child > 0) {
        ::kill(child, signal_number);
    }
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat status {};
    // The regular-file test is needed because access also grants X_OK on a folder that may be
    // entered.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Tries the entries from left to right and returns the first match. With "/opt/bin::/bin" it tries
// /opt/bin, skips the empty entry, which a shell would read as the current folder, and then tries
// /bin.
std::optional<std::filesystem::path> search(std::string_view word, std::string_view path) {
    while (true) {
        const std::size_t colon = path.find(':');
        const std::string_view entry = path.substr(0, colon);
        if (!entry.empty()) {
            std::filesystem::path candidate = std::filesystem::path(entry) / word;
            if (is_executable_file(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        path.remove_prefix(colon + 1);
    }
}

// The pointers lead into the given strings, so the vector must outlive them and stay unchanged.
// The closing null is how exec finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Blocks the forwarded signals while the child starts, so that one arriving before its id is
// known waits and is handed on once it is; restores the handlers and the mask at the end.
class SignalForwarding {
public:
    SignalForwarding() {
        sigemptyset(&m_set);
        for (const int signal_number : forwarded_signals) {
            sigaddset(&m_set, signal_number);
        }
        ::sigprocmask(SIG_BLOCK, &m_set, &m_previous_mask);
        struct sigaction action {};
        action.sa_handler = &forward_signal;
        sigemptyset(&action.sa_mask);
        // Lets an interrupted waitpid carry on after a signal has been forwarded.
        action.sa_flags = SA_RESTART;
        for (std::size_t index = 0; index < std::size(forwarded_signals); ++index) {
            ::sigaction(forwarded_signals[index], &action, &m_previous_actions[index]);
        }
    }
    SignalForwarding(const SignalForwarding&) = delete;
    SignalForwarding& operator=(const SignalForwarding&) = delete;

    // The id is stored before the mask is lifted: a signal held back during the spawn is delivered
    // at that moment, and the handler must already see the child.
    void child_started(pid_t child) {
        running_child.store(child);
        ::sigprocmask(SIG_SETMASK, &m_previous_mask, nullptr);
    }

    // Signals are blocked again while the handlers are swapped. If the spawn failed, one that is
    // still pending goes to the previous handler once the old mask returns.
    ~SignalForwarding() {
        ::sigprocmask(SIG_BLOCK, &m_set, nullptr);
        running_child.store(0);
        for (std::size_t index = 0; index < std::size(forwarded_signals); ++index) {
            ::sigaction(forwarded_signals[index], &m_previous_actions[index], nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &m_previous_mask, nullptr);
    }

private:
    sigset_t m_set{};
    sigset_t m_previous_mask{};
    struct sigaction m_previous_actions[std::size(forwarded_signals)]{};
};

}  // namespace

Environment inherited_environment() {
    return current_environment();
}

std::optional<std::string> inherited_variable(const std::string& name) {
    return environment_variable(name);
}

std::expected<std::filesystem::path, std::string> resolve_program(std::string_view word,
                                                                  std::string_view child_path,
                                                                  std::string_view own_path) {
    if (word.empty() || word.ends_with('/')) {
        return std::unexpected(std::string("program path has no file name"));
    }
    // Nothing is checked here; a path that does not exist shows up as a failure to start.
    if (word.find('/') != std::string_view::npos) {
        return std::filesystem::path(word);
    }
    if (auto found = search(word, child_path)) {
        return *found;
    }
    if (auto found = search(word, own_path)) {
        return *found;
    }
    return std::unexpected(std::string("program not found"));
}

std::expected<int, std::string> run_and_wait(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments,
                                             const Environment& environment) {
    // Copied because posix_spawn takes pointers to non-const characters, which the const arguments
    // cannot give.
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment_texts;
    environment_texts.reserve(environment.size());
    for (const auto& [name, value] : environment) {
        environment_texts.push_back(name + "=" + value);
    }
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<char*> envp = pointers_to(environment_texts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes everything from descriptor 3 up in the child, leaving standard input, output and
    // error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked and the forwarded ones at their defaults, whatever
    // this process holds while it starts it.
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Without this, a signal that this process ignores would stay ignored in the child, since exec
    // resets only handled ones.
    for (const int signal_number : forwarded_signals) {
        sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and the default set take effect only when their flags are set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    SignalForwarding forwarding;
    pid_t child = 0;
    const int started =
        ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number, so errno is not consulted.
    if (started != 0) {
        return std::unexpected(os_error_text(os_error_code(started)));
    }
    forwarding.child_started(child);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(os_error_text(last_os_error()));
        }
    }
    // Without extra flags waitpid reports only a child that has ended, so it was either killed or
    // exited. A child ended by SIGTERM, signal 15, gives 143.
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

}  // namespace zuvo::platform::launch
