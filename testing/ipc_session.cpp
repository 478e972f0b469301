/*
 * Starts a child program with pipes on its input and output and lets tests talk to it one JSON
 * line at a time. Messages are written from the calling thread, while a reader thread splits the
 * output into lines and queues them under a mutex. The waiting calls search that queue with a
 * predicate and remove just the line they return, so answers and events may be fetched in another
 * order than they arrived. The destructor ends the input first, then waits for the child, then
 * joins the reader.
 */
#include "testing/ipc_session.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "testing/child_process.hpp"

namespace zuvo::testing {
namespace {

using namespace std::chrono_literals;

// Polls every 20 ms. The status is read before the deadline is checked, so a limit of zero still
// notices a child that has already ended.
std::optional<platform::ExitStatus> wait_for(const platform::ProcessJob& job,
                                             std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto status = job.exit_status()) {
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace

std::filesystem::path zuvo_program() {
    return std::filesystem::path(ZUVO_TEST_BINARY_DIR) / "app" / "zuvo";
}

platform::Environment private_zuvo_environment(const std::filesystem::path& folder) {
    const auto home = folder / "home";
    const auto runtime = folder / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    // The XDG base directory specification requires the runtime folder to be accessible to its
    // owner alone, mode 0700.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    platform::Environment environment{
        {"HOME", home.string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local" / "share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"NO_AT_BRIDGE", "1"},
    };
    // A variable that is unset for the tests stays absent for the child rather than becoming
    // empty.
    for (const char* name : {"DISPLAY", "PATH", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (const char* value = std::getenv(name)) {
            environment.emplace(name, value);
        }
    }
    return environment;
}

std::filesystem::path ipc_test_host_program() {
    return std::filesystem::path(ZUVO_TEST_BINARY_DIR) / "app" / "zuvo_ipc_test_host";
}

IpcSession::IpcSession(std::vector<std::string> arguments, platform::Environment environment)
    : IpcSession(zuvo_program(), std::move(arguments), std::move(environment)) {}

IpcSession::IpcSession(std::filesystem::path program, std::vector<std::string> arguments,
                       platform::Environment environment) {
    platform::ProcessCommand command{
        .program = std::move(program),
        .arguments = std::move(arguments),
        .working_folder = std::nullopt,
        .environment = std::move(environment),
        .input = platform::StandardStream::Pipe,
        .output = platform::StandardStream::Pipe,
        .error = platform::StandardStream::Inherit,
    };
    auto job = platform::ProcessJob::start(command);
    // A failed start leaves no job and no reader thread, which is why later methods check `m_job`
    // and the destructor checks `joinable`.
    if (!job) {
        return;
    }
    m_input = job->take_input();
    // The thread takes over the raw descriptor and closes it itself. Both pipe ends are taken
    // before the job is moved into `m_job`.
    m_reader = std::thread([this, descriptor = job->take_output().release()] { read_output(descriptor); });
    m_job.emplace(std::move(*job));
}

IpcSession::~IpcSession() {
    close_input();
    // A child that outlives its input by ten seconds is killed with its group. The reader stops
    // only at the end of output or a read error, so joining it before this could block.
    if (m_job && !wait_for(*m_job, 10s)) {
        m_job->kill_group();
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void IpcSession::send(const nlohmann::json& message) {
    send_text(json::dump(message));
}

void IpcSession::send_text(std::string_view text) {
    std::string line = std::string(text) + "\n";
    std::string_view rest = line;
    // A pipe may accept only part of a line, so the rest goes in further rounds. Any error but an
    // interruption drops what is left without a report.
    while (!rest.empty() && m_input.is_open()) {
        const ssize_t written = ::write(m_input.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

void IpcSession::kill() {
    if (m_job) {
        signal_process(m_job->process_id(), Signal::Kill);
    }
}

std::uint64_t IpcSession::peak_resident_bytes() const {
    if (!m_job) {
        return 0;
    }
    std::ifstream status("/proc/" + std::to_string(m_job->process_id()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            // The kernel gives the value in kB: for `VmHWM:  1234 kB`, `stoull` skips the blanks
            // and stops at the unit, and the result is 1,263,616.
            return std::stoull(line.substr(6)) * 1'024;
        }
    }
    return 0;
}

void IpcSession::close_input() {
    m_input = platform::FileDescriptor();
}

void IpcSession::read_output(int descriptor) {
    std::string pending;
    // Bytes of `pending` known to hold no line feed, so that a long line is searched once.
    std::size_t searched = 0;
    std::vector<char> buffer(65'536);
    while (true) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(count));
        // Only the first search may skip ahead, since erasing a line shifts the rest to the front.
        // With `ab` read and then `c`, a line feed and `d`, the search starts at 2, finds 3,
        // queues `abc` and leaves `d` with `searched` at 1.
        for (auto end = pending.find('\n', searched); end != std::string::npos; end = pending.find('\n')) {
            std::string text = pending.substr(0, end);
            auto value = json::parse(text);
            pending.erase(0, end + 1);
            std::lock_guard lock(m_mutex);
            // A line that is not JSON is still queued, as a string value beside its bytes. Parsing
            // stays outside the lock, which is held just to push and notify.
            m_lines.push_back(
                {value ? std::move(*value) : nlohmann::json("unreadable line"), std::move(text)});
            m_changed.notify_all();
        }
        searched = pending.size();
    }
    ::close(descriptor);
}

std::optional<nlohmann::json> IpcSession::take(const std::function<bool(const nlohmann::json&)>& matches,
                                               std::chrono::milliseconds limit) {
    auto line = take_line(matches, limit);
    if (!line) {
        return std::nullopt;
    }
    return std::move(line->value);
}

std::optional<IpcLine> IpcSession::take_line(const std::function<bool(const nlohmann::json&)>& matches,
                                             std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    std::optional<IpcLine> found;
    // The predicate runs before the first wait, so a line already queued is returned at once. It
    // runs with the mutex held, so `matches` must not call back into the session. The erase
    // invalidates the iterator, hence the immediate return.
    m_changed.wait_for(lock, limit, [&] {
        for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
            if (matches(line->value)) {
                found = std::move(*line);
                m_lines.erase(line);
                return true;
            }
        }
        return false;
    });
    return found;
}

namespace {

std::function<bool(const nlohmann::json&)> answer_to(std::uint64_t callback) {
    return [callback](const nlohmann::json& line) {
        // The checks come first because reading a missing key through a const `[]` is undefined in
        // nlohmann::json.
        return line.is_object() && line.contains("callback") && line["callback"] == callback;
    };
}

std::function<bool(const nlohmann::json&)> event_of(std::uint64_t channel) {
    return [channel](const nlohmann::json& line) {
        return line.is_object() && line.contains("channel") && line["channel"] == channel;
    };
}

}  // namespace

std::optional<nlohmann::json> IpcSession::answer(std::uint64_t callback, std::chrono::milliseconds limit) {
    return take(answer_to(callback), limit);
}

std::optional<nlohmann::json> IpcSession::event(std::uint64_t channel, std::chrono::milliseconds limit) {
    auto line = take(event_of(channel), limit);
    if (!line) {
        return std::nullopt;
    }
    return (*line)["event"];
}

std::optional<std::string> IpcSession::answer_line(std::uint64_t callback, std::chrono::milliseconds limit) {
    auto line = take_line(answer_to(callback), limit);
    if (!line) {
        return std::nullopt;
    }
    return std::move(line->text);
}

std::optional<std::string> IpcSession::event_line(std::uint64_t channel, std::chrono::milliseconds limit) {
    auto line = take_line(event_of(channel), limit);
    if (!line) {
        return std::nullopt;
    }
    return std::move(line->text);
}

std::optional<nlohmann::json> IpcSession::call(std::uint64_t callback, std::string command,
                                               nlohmann::json payload, std::string window) {
    send({{"cmd", std::move(command)},
          {"callback", callback},
          {"payload", std::move(payload)},
          {"window", std::move(window)}});
    // Takes the oldest untaken line with this number, so a number should not be reused while an
    // earlier answer may be pending.
    return answer(callback);
}

std::optional<platform::ExitStatus> IpcSession::wait_for_exit(std::chrono::milliseconds limit) {
    if (!m_job) {
        return std::nullopt;
    }
    return wait_for(*m_job, limit);
}

std::optional<platform::ExitStatus> run_zuvo(std::vector<std::string> arguments,
                                             const platform::Environment& environment,
                                             std::chrono::milliseconds limit) {
    // Output is discarded, so a child nobody reads from cannot block on a full pipe.
    platform::ProcessCommand command{
        .program = zuvo_program(),
        .arguments = std::move(arguments),
        .working_folder = std::nullopt,
        .environment = environment,
        .output = platform::StandardStream::NullDevice,
        .error = platform::StandardStream::Inherit,
    };
    auto job = platform::ProcessJob::start(command);
    if (!job) {
        return std::nullopt;
    }
    return wait_for(*job, limit);
}

}  // namespace zuvo::testing
