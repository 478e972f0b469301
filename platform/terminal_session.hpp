#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/process_job.hpp"
#include "platform/pseudo_terminal.hpp"
#include "platform/runtime.hpp"

namespace zuvo::platform {

struct TerminalLimits {
    // Output read from the terminal and not yet taken; past it the terminal is not read, so a
    // program that writes without end is held back by the terminal instead of filling memory.
    std::size_t unread_output_bytes = 1 << 20;
    // Input given and not yet written to the terminal.
    std::size_t pending_input_bytes = 1 << 20;
};

struct TerminalOutput {
    std::string bytes;
    // The program has ended and everything it wrote has been taken.
    bool ended = false;
    std::optional<ExitStatus> exit;
};

// A program that runs in a pseudo-terminal of its own as the leader of a new session, read and
// written by coroutines on the runtime without holding a thread. Its output is read as it comes,
// up to the limit; its input is queued and written in order.
//
// Hanging up closes the terminal and sends SIGHUP to the program's group and to the group in the
// terminal's foreground; after the grace period both groups get SIGKILL and the program is
// reaped. A process that left the session, or a background job that ignores hang-ups, outlives
// the terminal, as with any terminal window. Safe to use from any thread.
class TerminalSession : public std::enable_shared_from_this<TerminalSession> {
public:
    // Starts `program` (its streams and grouping settings are replaced by the terminal's) in a new
    // terminal of `size`.
    static std::expected<std::shared_ptr<TerminalSession>, std::error_code> start(
        asio::any_io_executor executor, ProcessCommand program, TerminalSize size, TerminalLimits limits);

    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession();

    // At most `maximum_bytes` of the output; with none buffered, waits up to `patience` for some.
    Task<TerminalOutput> read(std::size_t maximum_bytes, std::chrono::milliseconds patience);

    enum class InputOutcome { Queued, QueueFull, Closed };
    InputOutcome queue_input(std::string bytes);

    std::expected<void, std::error_code> resize(TerminalSize size);

    // Returns at once; the kill follows `grace` later on the runtime.
    void hang_up(std::chrono::milliseconds grace);
    // For the end of the process, when the runtime may no longer run timers: waits on this thread
    // until the program has ended or the deadline has passed, then kills both groups and reaps it.
    void finish_by(std::chrono::steady_clock::time_point deadline);

    [[nodiscard]] pid_t process_id() const;
    // The most output that was ever held unread at once.
    [[nodiscard]] std::size_t unread_output_high_water_mark() const;

private:
    struct Streams;
    // How much more output may be held, the level of `room_made` it was judged at, and whether
    // the program has ended; nothing once the terminal is hung up.
    struct OutputRoom {
        std::size_t bytes;
        std::int64_t level;
        bool program_exited;
    };

    TerminalSession(asio::any_io_executor executor, PseudoTerminal terminal, ProcessJob program,
                    TerminalLimits limits);

    [[nodiscard]] std::optional<OutputRoom> output_room() const;
    Task<void> pump_output();
    Task<void> watch_program_exit();
    Task<void> write_queued_input();
    Task<void> drain_after_exit();
    void append_output(std::string_view bytes);
    void kill_now();

    struct State;
    std::unique_ptr<Streams> m_streams;
    std::unique_ptr<State> m_state;
};

}  // namespace zuvo::platform
