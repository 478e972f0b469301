/*
 * Runs a program on a pseudo terminal and carries bytes both ways. A pump coroutine moves output
 * into a bounded buffer that read empties, and queued input goes out through one writer coroutine
 * at a time. Two rising counters wake the waiters: one for output or an ending, one for room in
 * the buffer. A session ends by the program's exit, after which the pump drains what is left, or
 * by hang_up, which closes the terminal and kills after a grace period. Coroutines run on one
 * strand; callers on other threads meet them through the locked state.
 */
#include "platform/terminal_session.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/cancellation.hpp"
#include "platform/clock.hpp"
#include "platform/os_error.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::platform {

namespace {

// The most one read takes from the terminal, however much room the buffer has.
constexpr std::size_t terminal_read_chunk = 64 * 1024;

}  // namespace

// The descriptors and the timer live on one strand: Asio's descriptors may not be used from two
// threads at once.
struct TerminalSession::Streams {
    asio::strand<asio::any_io_executor> strand;
    asio::posix::stream_descriptor controller;
    asio::posix::stream_descriptor program_exit;
    asio::steady_timer kill_timer;
};

// The limits, descriptor number and process id are set in the constructor and only read
// afterwards. `mutex` guards the buffers, flags and levels; `program_mutex` guards the program and
// the foreground group. The two are never held together, so they have no locking order to keep.
struct TerminalSession::State {
    TerminalLimits limits;
    int controller_descriptor = -1;

    mutable std::mutex mutex;
    std::string output;
    // The largest size `output` has reached; reading does not lower it.
    std::size_t high_water_mark = 0;
    bool program_exited = false;
    // Set once nothing more will be taken from the terminal. read reports the end only when this
    // and `program_exited` both hold, in whichever order they came.
    bool drained = false;
    // Set before the controller is closed and never cleared, so whoever sees it false under the
    // lock may still use the descriptor.
    bool hung_up = false;
    std::optional<ExitStatus> exit;
    std::deque<std::string> input;
    // Counts the queued chunks and also the one being written.
    std::size_t input_bytes = 0;
    // True from the moment a writer is due to start until it finds nothing to do or fails; it
    // keeps the writers to one.
    bool writing = false;
    bool input_closed = false;
    // Raised as output arrives or the program ends, and as output is taken.
    std::int64_t output_level = 0;
    std::int64_t room_level = 0;
    WaitQueue output_changed;
    WaitQueue room_made;

    // The program, until it is killed and reaped; its own lock, since reaping may wait.
    std::mutex program_mutex;
    std::optional<ProcessJob> program;
    std::optional<pid_t> foreground_group;
    pid_t process_id = -1;
};

std::expected<std::shared_ptr<TerminalSession>, std::error_code> TerminalSession::start(
    asio::any_io_executor executor, ProcessCommand program, TerminalSize size, TerminalLimits limits) {
    auto terminal = open_pseudo_terminal(size);
    if (!terminal) {
        return std::unexpected(terminal.error());
    }
    program.controlling_terminal = terminal->device;
    auto job = ProcessJob::start(program);
    if (!job) {
        return std::unexpected(job.error());
    }
    std::shared_ptr<TerminalSession> session(
        new TerminalSession(std::move(executor), std::move(*terminal), std::move(*job), limits));
    // Started here and not in the constructor, because shared_from_this works only once a
    // shared_ptr owns the session. Both coroutines hold the session, so dropping the caller's
    // pointer does not by itself end the program.
    auto& strand = session->m_streams->strand;
    asio::co_spawn(
        strand, [session]() { return session->pump_output(); }, asio::detached);
    asio::co_spawn(
        strand, [session]() { return session->watch_program_exit(); }, asio::detached);
    return session;
}

TerminalSession::TerminalSession(asio::any_io_executor executor, PseudoTerminal terminal, ProcessJob program,
                                 TerminalLimits limits)
    : m_state(std::make_unique<State>()) {
    auto strand = asio::make_strand(std::move(executor));
    // A copy of its own, since the watch's descriptor is closed with the watch.
    const int exit_descriptor = ::fcntl(program.exit_descriptor(), F_DUPFD_CLOEXEC, 0);
    m_state->limits = limits;
    // The number is noted before release() below gives the descriptor to Asio; resize and hang_up
    // use it directly. Likewise the process id is read before the program is moved.
    m_state->controller_descriptor = terminal.controller.get();
    m_state->process_id = program.process_id();
    m_state->program.emplace(std::move(program));
    m_streams = std::make_unique<Streams>(Streams{
        strand,
        asio::posix::stream_descriptor(strand, terminal.controller.release()),
        asio::posix::stream_descriptor(strand, exit_descriptor),
        asio::steady_timer(strand),
    });
}

// Does nothing when the program has been killed and released already.
TerminalSession::~TerminalSession() {
    kill_now();
}

pid_t TerminalSession::process_id() const {
    return m_state->process_id;
}

std::size_t TerminalSession::unread_output_high_water_mark() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->high_water_mark;
}

void TerminalSession::append_output(std::string_view bytes) {
    const std::lock_guard lock(m_state->mutex);
    m_state->output.append(bytes);
    m_state->high_water_mark = std::max(m_state->high_water_mark, m_state->output.size());
    m_state->output_changed.release_through(++m_state->output_level);
}

// Takes the room, its level and the exit flag under one lock, so that the pump decides on a single
// moment's state. Nothing is returned once the terminal is hung up.
std::optional<TerminalSession::OutputRoom> TerminalSession::output_room() const {
    const std::lock_guard lock(m_state->mutex);
    if (m_state->hung_up) {
        return std::nullopt;
    }
    // With a limit of 100 and 30 unread bytes the room is 70. The min keeps the unsigned
    // subtraction from wrapping below zero.
    const std::size_t limit = m_state->limits.unread_output_bytes;
    return OutputRoom{limit - std::min(limit, m_state->output.size()), m_state->room_level,
                      m_state->program_exited};
}

// Reads no more than the buffer has room for. When the reader is slow the pump stops reading, the
// kernel's terminal buffer fills, and the program's own writes block, so memory stays bounded
// without losing output.
Task<void> TerminalSession::pump_output() {
    auto self = shared_from_this();
    std::string buffer(terminal_read_chunk, '\0');
    for (;;) {
        const auto room = output_room();
        if (!room) {
            co_return;
        }
        if (room->program_exited) {
            break;
        }
        if (room->bytes == 0) {
            // Waits for the level after the one seen with the full buffer, so that room made since
            // then counts as well.
            co_await m_state->room_made.wait_for_level(room->level + 1);
            continue;
        }
        auto [error, received] = co_await m_streams->controller.async_read_some(
            asio::buffer(buffer.data(), std::min(room->bytes, buffer.size())),
            asio::as_tuple(asio::use_awaitable));
        if (error == asio::error::operation_aborted) {
            continue;  // the program ended, or the terminal was hung up: the loop's head decides
        }
        if (error) {
            // EIO: every process has closed the terminal; nothing more can arrive.
            const std::lock_guard lock(m_state->mutex);
            // The terminal can close before the program's exit is seen, so this alone does not end
            // the session for the reader, who is still owed the exit status.
            m_state->drained = true;
            m_state->output_changed.release_through(++m_state->output_level);
            co_return;
        }
        append_output(std::string_view(buffer.data(), received));
    }
    co_await drain_after_exit();
}

// What the program wrote before it ended is in the terminal already; a background job that
// still holds the terminal may write on, but the terminal has ended for its reader.
Task<void> TerminalSession::drain_after_exit() {
    auto& controller = m_streams->controller;
    boost::system::error_code ignored;
    // Without this, a read of an empty terminal that a background job holds open would block the
    // strand's thread.
    controller.non_blocking(true, ignored);
    std::string buffer(terminal_read_chunk, '\0');
    for (;;) {
        const auto room = output_room();
        if (!room) {
            co_return;
        }
        if (room->bytes == 0) {
            // The rest waits for the reader here too, so the last output is not dropped when the
            // buffer is full.
            co_await m_state->room_made.wait_for_level(room->level + 1);
            continue;
        }
        boost::system::error_code error;
        const std::size_t received =
            controller.read_some(asio::buffer(buffer.data(), std::min(room->bytes, buffer.size())), error);
        // Either the terminal is empty for now (would block) or it is closed; both end the drain.
        if (error || received == 0) {
            break;
        }
        append_output(std::string_view(buffer.data(), received));
    }
    const std::lock_guard lock(m_state->mutex);
    // Set only after the last append, so that the reader cannot be told of the end while output is
    // still to come.
    m_state->drained = true;
    m_state->output_changed.release_through(++m_state->output_level);
}

// Waits until the exit descriptor turns readable, then publishes the exit to the reader and the
// pump.
Task<void> TerminalSession::watch_program_exit() {
    auto self = shared_from_this();
    auto [error] = co_await m_streams->program_exit.async_wait(asio::posix::stream_descriptor::wait_read,
                                                               asio::as_tuple(asio::use_awaitable));
    std::optional<ExitStatus> exit;
    {
        const std::lock_guard lock(m_state->program_mutex);
        // kill_now may have taken the program already; the session then ends without an exit
        // status.
        if (m_state->program) {
            exit = m_state->program->exit_status();
        }
    }
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->program_exited = true;
        m_state->exit = exit;
        m_state->output_changed.release_through(++m_state->output_level);
        // The pump may be waiting for room instead of reading, and cancelling the read would not
        // wake it from that.
        m_state->room_made.release_through(++m_state->room_level);
    }
    // Wakes the pump from its read, so that it drains what is left and stops.
    boost::system::error_code ignored;
    // Comes after the flag is set, since the woken pump looks at it to choose between reading on
    // and draining. A pending write is cancelled as well, which closes the input.
    m_streams->controller.cancel(ignored);
    (void)error;
}

// Returns unread bytes at once; otherwise waits up to `patience` and looks a second time. With 25
// bytes unread and a maximum of 10, it returns 10 and leaves 15 for the next call.
Task<TerminalOutput> TerminalSession::read(std::size_t maximum_bytes, std::chrono::milliseconds patience) {
    auto self = shared_from_this();
    for (int attempt = 0;; ++attempt) {
        std::int64_t level = 0;
        {
            const std::lock_guard lock(m_state->mutex);
            if (!m_state->output.empty()) {
                const std::size_t taken = std::min(maximum_bytes, m_state->output.size());
                TerminalOutput output{m_state->output.substr(0, taken), false, std::nullopt};
                m_state->output.erase(0, taken);
                m_state->room_made.release_through(++m_state->room_level);
                co_return output;
            }
            // Checked after the buffer, so that the remaining bytes are handed out before the end
            // is reported.
            if (m_state->program_exited && m_state->drained) {
                co_return TerminalOutput{"", true, m_state->exit};
            }
            // Second look, still nothing: an empty result without the end mark, meaning that the
            // caller may ask again. An exit not yet drained can also lead here.
            if (attempt > 0) {
                co_return TerminalOutput{};
            }
            // Read under the lock that found the buffer empty, so that output arriving before the
            // wait begins raises the level past it.
            level = m_state->output_level;
        }
        SteadyClock clock;
        // Nobody raises this signal, so only new output, an ending or the deadline stops the wait.
        const CancelSignal never;
        (void)co_await run_until(m_state->output_changed.wait_for_level(level + 1), never, clock,
                                 clock.now() + patience);
    }
}

// Takes the bytes whole or not at all, and starts a writer if none is running. May be called from
// any thread.
TerminalSession::InputOutcome TerminalSession::queue_input(std::string bytes) {
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->input_closed || m_state->hung_up) {
            return InputOutcome::Closed;
        }
        // With a limit of 100 and 90 bytes pending, 10 more fit and 11 are refused.
        if (m_state->input_bytes + bytes.size() > m_state->limits.pending_input_bytes) {
            return InputOutcome::QueueFull;
        }
        // Tested after the closed check, so that empty input still tells the caller whether the
        // terminal takes input.
        if (bytes.empty()) {
            return InputOutcome::Queued;
        }
        m_state->input_bytes += bytes.size();
        m_state->input.push_back(std::move(bytes));
        if (m_state->writing) {
            return InputOutcome::Queued;
        }
        // Set under the lock that queued the bytes, so that two callers cannot both start a writer
        // and mix their chunks.
        m_state->writing = true;
    }
    // The captured pointer keeps the session alive for the writer, which takes none of its own.
    asio::co_spawn(
        m_streams->strand, [self = shared_from_this()]() { return self->write_queued_input(); },
        asio::detached);
    return InputOutcome::Queued;
}

Task<void> TerminalSession::write_queued_input() {
    for (;;) {
        std::string chunk;
        {
            const std::lock_guard lock(m_state->mutex);
            // The queue is checked and `writing` cleared under one lock: bytes queued earlier are
            // seen here, and bytes queued later find no writer and start one.
            if (m_state->input.empty() || m_state->hung_up) {
                m_state->writing = false;
                co_return;
            }
            chunk = std::move(m_state->input.front());
            m_state->input.pop_front();
        }
        // The lock is not held across the wait, and the chunk lives in this coroutine until it is
        // written in full.
        auto [error, written] = co_await asio::async_write(m_streams->controller, asio::buffer(chunk),
                                                           asio::as_tuple(asio::use_awaitable));
        const std::lock_guard lock(m_state->mutex);
        // Given back only after the write, so that a program that does not read its input fills
        // the limit.
        m_state->input_bytes -= chunk.size();
        if (error) {
            // The terminal is gone: nothing queued can be delivered any more.
            m_state->input_closed = true;
            m_state->input.clear();
            m_state->input_bytes = 0;
            m_state->writing = false;
            co_return;
        }
    }
}

// Holds the lock through the call because hang_up closes the controller under the same lock;
// otherwise the number could be closed, and reused, in between.
std::expected<void, std::error_code> TerminalSession::resize(TerminalSize size) {
    const std::lock_guard lock(m_state->mutex);
    if (m_state->hung_up) {
        return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    }
    return set_terminal_size(m_state->controller_descriptor, size);
}

// Sends the hang-up signal, closes the terminal and arms the kill timer. Only the first call acts,
// so a later one cannot change the grace period.
void TerminalSession::hang_up(std::chrono::milliseconds grace) {
    std::optional<pid_t> foreground;
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->hung_up) {
            return;
        }
        m_state->hung_up = true;
        // Asked now, because the terminal can no longer be asked once it is closed.
        foreground = terminal_foreground_group(m_state->controller_descriptor);
        m_state->output_changed.release_through(++m_state->output_level);
        m_state->room_made.release_through(++m_state->room_level);
    }
    {
        const std::lock_guard lock(m_state->program_mutex);
        // Kept for kill_now, which runs after the terminal has gone.
        m_state->foreground_group = foreground;
    }
    signal_process_group(m_state->process_id, GroupSignal::HangUp);
    // A shell puts a foreground job in a group of its own, which the first signal does not reach.
    // When the program itself is in front, the ids match and it is signalled once.
    if (foreground && *foreground != m_state->process_id) {
        signal_process_group(*foreground, GroupSignal::HangUp);
    }
    // Closing and arming the timer touch Asio objects, so they run on the strand whatever thread
    // called.
    asio::dispatch(m_streams->strand, [self = shared_from_this(), grace] {
        boost::system::error_code ignored;
        {
            const std::lock_guard lock(self->m_state->mutex);
            self->m_streams->controller.close(ignored);
        }
        self->m_streams->kill_timer.expires_after(grace);
        // The error is ignored, so the kill follows even if the wait is cut short. The captured
        // pointer keeps the session alive until then.
        self->m_streams->kill_timer.async_wait(
            [self](const boost::system::error_code&) { self->kill_now(); });
    });
}

// Gives the program until the deadline to exit by itself, then kills what is left. The calling
// thread blocks meanwhile, and so does anyone needing the program's lock.
void TerminalSession::finish_by(std::chrono::steady_clock::time_point deadline) {
    {
        const std::lock_guard lock(m_state->program_mutex);
        if (m_state->program) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            (void)m_state->program->wait_for_exit_within(std::max(left, std::chrono::milliseconds(0)));
        }
    }
    // Called after the block above has released the lock, which kill_now takes itself.
    kill_now();
}

// Reached from the destructor, the kill timer and finish_by. The first caller releases the
// program, and the others find none and return.
void TerminalSession::kill_now() {
    const std::lock_guard lock(m_state->program_mutex);
    if (!m_state->program) {
        return;
    }
    // Known only after a hang-up, so otherwise just the program's own group is killed.
    if (m_state->foreground_group && *m_state->foreground_group != m_state->process_id) {
        signal_process_group(*m_state->foreground_group, GroupSignal::Kill);
    }
    // The program's group goes; a job the shell put in another group that ignored the hang-up
    // stays, as it would after any terminal closed.
    m_state->program->kill_group_and_release();
    m_state->program.reset();
}

}  // namespace zuvo::platform
