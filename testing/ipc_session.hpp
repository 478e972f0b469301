#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/process_job.hpp"

namespace zuvo::testing {

// The program as the tests start it, `zuvo` in the build tree.
std::filesystem::path zuvo_program();
// The headless application with the tests' own commands and peers, `zuvo_ipc_test_host`.
std::filesystem::path ipc_test_host_program();

// An environment of its own for a child Zuvo: runtime, home and data folders below `folder`
// (created here), with the display and the session bus of the tests passed through.
platform::Environment private_zuvo_environment(const std::filesystem::path& folder);

// One line the child wrote: as JSON, and its bytes as written (without the line feed).
struct IpcLine {
    nlohmann::json value;
    std::string text;
};

// A Zuvo started as a child, driven line by line: messages go to its standard input, and every
// line it writes to standard output is read as JSON on a thread of its own.
class IpcSession {
public:
    IpcSession(std::vector<std::string> arguments, platform::Environment environment);
    IpcSession(std::filesystem::path program, std::vector<std::string> arguments,
               platform::Environment environment);
    IpcSession(const IpcSession&) = delete;
    IpcSession& operator=(const IpcSession&) = delete;
    ~IpcSession();

    void send(const nlohmann::json& message);
    // One line as written, for what a JSON value cannot hold (a key given twice, say).
    void send_text(std::string_view line);
    // Ends the child's input, so it winds down.
    void close_input();

    // The first line not yet taken that matches, waiting up to `limit`; lines before it that do
    // not match stay for later calls.
    std::optional<nlohmann::json> take(const std::function<bool(const nlohmann::json&)>& matches,
                                       std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The same, with the line's bytes as the child wrote them.
    std::optional<IpcLine> take_line(const std::function<bool(const nlohmann::json&)>& matches,
                                     std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The answer to a callback.
    std::optional<nlohmann::json> answer(std::uint64_t callback,
                                         std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The next event of a channel.
    std::optional<nlohmann::json> event(std::uint64_t channel,
                                        std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The whole line of an answer or of a channel's next event, byte for byte, for the tests of
    // key order and of the text as written.
    std::optional<std::string> answer_line(std::uint64_t callback,
                                           std::chrono::milliseconds limit = std::chrono::seconds(15));
    std::optional<std::string> event_line(std::uint64_t channel,
                                          std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Sends the call and waits for its answer.
    std::optional<nlohmann::json> call(std::uint64_t callback, std::string command,
                                       nlohmann::json payload = nlohmann::json::object(),
                                       std::string window = "main");

    std::optional<platform::ExitStatus> wait_for_exit(std::chrono::milliseconds limit);
    // Ends the child at once with SIGKILL, as a crash would, leaving it no clean-up.
    void kill();
    // The child's peak resident memory so far (its VmHWM), in bytes; 0 once it is gone.
    [[nodiscard]] std::uint64_t peak_resident_bytes() const;

private:
    void read_output(int descriptor);

    std::optional<platform::ProcessJob> m_job;
    platform::FileDescriptor m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<IpcLine> m_lines;
    std::thread m_reader;
};

// Runs a Zuvo to its end and gives its exit status, or nothing when it runs past `limit`.
std::optional<platform::ExitStatus> run_zuvo(std::vector<std::string> arguments,
                                             const platform::Environment& environment,
                                             std::chrono::milliseconds limit);

}  // namespace zuvo::testing
