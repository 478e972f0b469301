/*
 * Starts a program through posix_spawn in its own process group or session, under a watcher
 * process, and owns it until it ends or is released. start finds the program, gathers file actions
 * and attributes in a SpawnSettings and hands them to start_watched_job, which gives back the
 * child, the watcher and the channel to it. From then on exit reports and kill requests go over
 * that channel, and this process reaps the watcher, not the child. Each job ends its watcher once,
 * through end, release_after_exit or kill_group_and_release; a watcher id of -1 marks that as
 * done.
 */
#include "platform/process_job.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "platform/job_watcher.hpp"
#include "platform/os_error.hpp"

namespace zuvo::platform {

namespace {

constexpr const char* default_search_path = "/usr/local/bin:/usr/bin:/bin";

// The PATH lookup happens here, against the child's environment, because posix_spawnp would
// search the PATH of this process.
std::expected<std::filesystem::path, std::error_code> find_program(const ProcessCommand& command) {
    const auto text = command.program.string();
    // Without this an empty name would be joined to each folder and looked up as the folder
    // itself.
    if (text.empty()) {
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    // A name with a slash is used as given and not looked up in PATH.
    if (text.find('/') != std::string::npos) {
        return command.program;
    }
    const auto variable = command.environment.find("PATH");
    // The default applies only when the child's environment has no PATH at all, not when it has
    // one that names no folders.
    const std::string search = variable == command.environment.end() ? default_search_path : variable->second;
    std::istringstream folders(search);
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry means the current folder: for "tool" and "/opt/bin::/bin" the candidates
        // are /opt/bin/tool, ./tool and /bin/tool, and the first that is executable wins.
        auto candidate = (folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)) / text;
        if (is_executable_file(candidate)) {
            return candidate;
        }
    }
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

// Holds the two C objects for one spawn and frees them on every way out of start. It cannot be
// copied, as two holders would destroy the same objects twice.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t* actions() { return &m_actions; }
    posix_spawnattr_t* attributes() { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Wires one standard stream; `parent_end` receives this side of a pipe.
std::expected<void, std::error_code> wire_stream(SpawnSettings& settings, StandardStream stream, int target,
                                                 int file, FileDescriptor& parent_end,
                                                 FileDescriptor& child_end) {
    switch (stream) {
        case StandardStream::Inherit:
            return {};
        case StandardStream::File: {
            // A File stream needs a descriptor from the caller, which stays the caller's to close.
            if (file < 0) {
                return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
            }
            if (const int error = posix_spawn_file_actions_adddup2(settings.actions(), file, target)) {
                // The posix_spawn family returns the error number instead of setting errno, so
                // last_os_error would be wrong here.
                return std::unexpected(std::error_code(error, std::system_category()));
            }
            return {};
        }
        case StandardStream::NullDevice: {
            const int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            if (const int error =
                    posix_spawn_file_actions_addopen(settings.actions(), target, "/dev/null", flags, 0)) {
                return std::unexpected(std::error_code(error, std::system_category()));
            }
            return {};
        }
        case StandardStream::Pipe: {
            int ends[2] = {-1, -1};
            // Close-on-exec is set as the pipe is made, so a child started by another thread
            // cannot inherit an end. A stray copy of a writing end would keep the reader from
            // seeing the end of the stream.
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                return std::unexpected(last_os_error());
            }
            // ends[0] is for reading and ends[1] for writing. For standard input the child gets
            // ends[0] and this side ends[1]; for the two outputs it is the other way round.
            const bool child_reads = target == STDIN_FILENO;
            child_end.reset(child_reads ? ends[0] : ends[1]);
            parent_end.reset(child_reads ? ends[1] : ends[0]);
            // dup2 onto the standard number clears close-on-exec there only.
            if (const int error =
                    posix_spawn_file_actions_adddup2(settings.actions(), child_end.get(), target)) {
                return std::unexpected(std::error_code(error, std::system_category()));
            }
            return {};
        }
    }
    return {};
}

// The terminal device becomes standard input, output and error of the new session's leader.
std::expected<void, std::error_code> wire_controlling_terminal(SpawnSettings& settings,
                                                               const std::filesystem::path& terminal) {
    if (const int error =
            posix_spawn_file_actions_addopen(settings.actions(), STDIN_FILENO, terminal.c_str(), O_RDWR, 0)) {
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    // The terminal was opened for reading and writing, so the one descriptor serves the outputs
    // too.
    for (const int target : {STDOUT_FILENO, STDERR_FILENO}) {
        if (const int error = posix_spawn_file_actions_adddup2(settings.actions(), STDIN_FILENO, target)) {
            return std::unexpected(std::error_code(error, std::system_category()));
        }
    }
    return {};
}

std::vector<std::string> environment_entries(const Environment& environment) {
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers lead into the strings' own buffers, so the texts must not be changed, moved or
// destroyed while the pointers are in use. The closing null is the end mark that argv and envp
// need.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// Links are followed, and any error in looking at the path counts as no. The regular-file check
// matters because folders usually carry the execute bit too.
bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

// Every failure before the spawn returns with no process started; the pipes and settings made so
// far are released by their owners.
std::expected<ProcessJob, std::error_code> ProcessJob::start(const ProcessCommand& command) {
    auto program = find_program(command);
    if (!program) {
        return std::unexpected(program.error());
    }
    SpawnSettings settings;
    ProcessJob job;
    // The child's ends must stay open until the spawn has duplicated them. They close when start
    // returns, which leaves the child's side as the holder of those ends and lets the readers here
    // see the end of the output.
    FileDescriptor child_input;
    FileDescriptor child_output;
    FileDescriptor child_error;
    // With a controlling terminal the three stream settings are not used, and the job gets no
    // pipes.
    if (command.controlling_terminal) {
        if (auto wired = wire_controlling_terminal(settings, *command.controlling_terminal); !wired) {
            return std::unexpected(wired.error());
        }
    } else {
        // The streams are wired in the order input, output, error, and the child carries out the
        // actions in that order. A File descriptor numbered 0 or 1 therefore names what an earlier
        // step put there. All three calls run before the first result is looked at.
        for (const auto& wired : {wire_stream(settings, command.input, STDIN_FILENO, command.input_file,
                                              job.m_input, child_input),
                                  wire_stream(settings, command.output, STDOUT_FILENO, command.output_file,
                                              job.m_output, child_output),
                                  wire_stream(settings, command.error, STDERR_FILENO, command.error_file,
                                              job.m_error, child_error)}) {
            if (!wired) {
                return std::unexpected(wired.error());
            }
        }
    }
    // This comes after the stream actions, so a relative terminal path is resolved before the
    // folder changes. Closing everything from 3 up must stay last, since the duplications above
    // still need their source descriptors.
    if (command.working_folder) {
        if (const int error =
                posix_spawn_file_actions_addchdir_np(settings.actions(), command.working_folder->c_str())) {
            return std::unexpected(std::error_code(error, std::system_category()));
        }
    }
    // Close-on-exec covers what this program opens; this also covers what libraries opened
    // without it.
    if (const int error = posix_spawn_file_actions_addclosefrom_np(settings.actions(), STDERR_FILENO + 1)) {
        return std::unexpected(std::error_code(error, std::system_category()));
    }

    // The empty mask starts the child with no signal blocked, whatever this thread has blocked at
    // the moment.
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    // A session leader's group is its own process id, as with a group of its own; the session
    // is started before the file actions, so opening the terminal makes it the controlling one.
    const short grouping = command.controlling_terminal ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(settings.attributes(),
                             grouping | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Zero makes the child the leader of a new group whose id is its own process id. The value has
    // no effect when a session is started instead, as the group flag is then not set.
    posix_spawnattr_setpgroup(settings.attributes(), 0);
    posix_spawnattr_setsigmask(settings.attributes(), &no_signals);
    // Signals this process ignores (SIGPIPE) would stay ignored in the child otherwise.
    posix_spawnattr_setsigdefault(settings.attributes(), &all_signals);

    std::vector<std::string> argument_texts;
    // Unless the caller sets argument zero, the child sees the name as it was asked for, such as
    // "tool", and not the path found for it.
    argument_texts.push_back(command.argument_zero.value_or(command.program.string()));
    argument_texts.insert(argument_texts.end(), command.arguments.begin(), command.arguments.end());
    auto environment_texts = environment_entries(command.environment);
    // Pointers are taken only once both lists are complete: adding another text could move the
    // strings and leave the pointers dangling.
    auto argument_pointers = pointers_to(argument_texts);
    auto environment_pointers = pointers_to(environment_texts);

    auto watched = start_watched_job(program->c_str(), settings.actions(), settings.attributes(),
                                     argument_pointers.data(), environment_pointers.data());
    if (!watched) {
        return std::unexpected(watched.error());
    }
    // The ids and the channel are filled in together, after the spawn has succeeded, so end has
    // both the watcher to reap and the channel to reach it.
    job.m_process_id = watched->child;
    job.m_watcher_id = watched->watcher;
    job.m_exit_descriptor = std::move(watched->channel);
    return job;
}

// The source is left with ids of -1, so its destructor finds no watcher and does not kill the job
// that has moved here.
ProcessJob::ProcessJob(ProcessJob&& other) noexcept
    : m_process_id(std::exchange(other.m_process_id, -1)),
      m_watcher_id(std::exchange(other.m_watcher_id, -1)),
      m_exit_descriptor(std::move(other.m_exit_descriptor)),
      m_input(std::move(other.m_input)),
      m_output(std::move(other.m_output)),
      m_error(std::move(other.m_error)) {}

ProcessJob& ProcessJob::operator=(ProcessJob&& other) noexcept {
    // Moving a job onto itself must do nothing, as end would kill the very job that is to be kept.
    if (this != &other) {
        // The job held until now is killed and its watcher reaped before the new one is taken
        // over; this blocks until that watcher has gone.
        end();
        m_process_id = std::exchange(other.m_process_id, -1);
        m_watcher_id = std::exchange(other.m_watcher_id, -1);
        m_exit_descriptor = std::move(other.m_exit_descriptor);
        m_input = std::move(other.m_input);
        m_output = std::move(other.m_output);
        m_error = std::move(other.m_error);
    }
    return *this;
}

ProcessJob::~ProcessJob() {
    end();
}

// Safe to repeat: the ids are set to -1 at the end, and the check at the top then returns at once.
void ProcessJob::end() {
    if (m_watcher_id <= 0) {
        return;
    }
    // The end of the socket is the watcher's word to kill everything and reap it; shut down,
    // since a copy of the descriptor may still be open elsewhere.
    end_watched_job(m_exit_descriptor.get());
    m_exit_descriptor.reset();
    // The watcher is this process's own child and would stay a zombie if it were not reaped. A
    // signal only restarts the wait; any other error ends it.
    while (::waitpid(m_watcher_id, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_process_id = -1;
    m_watcher_id = -1;
    m_input.reset();
    m_output.reset();
    m_error.reset();
}

// Looks at the channel for the exit report and gives nothing when there is none yet.
std::optional<ExitStatus> ProcessJob::exit_status() const {
    return reported_exit(m_exit_descriptor.get());
}

std::expected<std::optional<ExitStatus>, std::error_code> ProcessJob::wait_for_exit_within(
    std::chrono::milliseconds length) const {
    pollfd exit_watch{m_exit_descriptor.get(), POLLIN, 0};
    // poll takes milliseconds: 0 looks once and -1 waits without limit. Running out of time is not
    // an error; the result is then an empty status.
    while (::poll(&exit_watch, 1, static_cast<int>(length.count())) < 0) {
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
    return exit_status();
}

std::expected<ExitStatus, std::error_code> ProcessJob::wait_for_exit() const {
    for (;;) {
        // Waking up does not prove that a report has come, so an empty status leads to another
        // wait.
        auto status = wait_for_exit_within(std::chrono::milliseconds(-1));
        if (!status) {
            return std::unexpected(status.error());
        }
        if (*status) {
            return **status;
        }
    }
}

// Needs a job that still has its watcher, and blocks until the child has exited. If that wait
// fails, nothing is released and the job keeps its watcher.
std::expected<ExitStatus, std::error_code> ProcessJob::release_after_exit() {
    auto status = wait_for_exit();
    if (!status) {
        return status;
    }
    // The request has to go out before the watcher is waited for, since it is what lets the
    // watcher finish. With the ids cleared afterwards, the destructor kills nothing; the pipes
    // stay with the job.
    ask_watcher_to_release(m_exit_descriptor.get());
    while (::waitpid(m_watcher_id, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_exit_descriptor.reset();
    m_process_id = -1;
    m_watcher_id = -1;
    return status;
}

// Does nothing on a job that has already been ended or released. Unlike kill_group, this gives up
// the watcher, so no exit status can be asked for afterwards.
void ProcessJob::kill_group_and_release() {
    if (m_watcher_id <= 0) {
        return;
    }
    ask_watcher_to_kill_group_and_release(m_exit_descriptor.get());
    while (::waitpid(m_watcher_id, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_exit_descriptor.reset();
    m_process_id = -1;
    m_watcher_id = -1;
}

// This sends the request and returns without waiting. The watcher and the channel are kept, so the
// exit can still be waited for and the group looked at, as kill_group_and_drain does.
void ProcessJob::kill_group() const {
    if (m_watcher_id > 0) {
        ask_watcher_to_kill(m_exit_descriptor.get());
    }
}

bool ProcessJob::group_has_running_members() const {
    // The id check comes first, so a job without a watcher answers false without any process being
    // looked up.
    return m_watcher_id > 0 && watched_job_has_running_members(m_watcher_id, m_process_id);
}

}  // namespace zuvo::platform
