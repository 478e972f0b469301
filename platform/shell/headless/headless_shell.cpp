/*
 * Runs the shell without a display. A detached reader thread turns input lines into work items;
 * `run` takes them one at a time on its own thread and passes calls to the handler. Answers go
 * through one shared output object, which counts those still expected and wakes the loop after
 * each one it writes, so that `run` knows when it may stop once the input has ended. Windows are
 * plain records in a map under a mutex of their own. Where the loop's and the output's mutex are
 * both needed, the loop's is taken first.
 */
#include "platform/shell/headless/headless_shell.hpp"

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "platform/shell/headless/bounded_line.hpp"
#include "platform/shell/headless/ipc_line.hpp"
#include "platform/shell/headless/line_callback.hpp"
#include "platform/shell/page_messages.hpp"

namespace zuvo::platform::shell::headless {

// Standard output, shared by every page and by tasks that may outlive the loop. It counts the
// calls not yet answered so that the end of the input can wait for them.
class HeadlessOutput final : public PageConnection {
public:
    HeadlessOutput(std::ostream& stream, std::function<void()> wake)
        : m_stream(stream), m_wake(std::move(wake)) {}

    // Must come before the call can be answered, since an answer nobody expects is dropped. It is
    // a count and not a flag because two input lines may carry the same callback.
    void expect_answer(CallbackId callback) {
        std::lock_guard lock(m_mutex);
        ++m_pending[callback];
    }

    void answer(CallbackId callback, std::optional<CallbackId>, AnswerKind kind,
                json::WrittenJson value) override {
        // Written where it lies: a long answer is never copied into a line of its own.
        write_answer(callback, [&](std::ostream& out) {
            out << answer_message_head(callback, kind) << value.text << '}';
        });
    }

    void answer_bytes(CallbackId callback, std::optional<CallbackId>, std::string bytes) override {
        write_answer(callback, [&](std::ostream& out) { out << bytes_answer_message(callback, bytes); });
    }

    // Channel events are not counted as answers: they pass until the output is closed, and do not
    // keep the loop waiting.
    void send_channel_event(ChannelId channel, json::WrittenJson event) override {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            write(channel_event_message(channel, event));
        }
    }

    // Each line is written and flushed at once, so there is no queue to report.
    [[nodiscard]] ChannelBacklog channel_backlog() const override {
        std::lock_guard lock(m_mutex);
        return {.open = !m_closed, .untaken_bytes = 0};
    }

    void write_line(const std::string& line) {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            write(line);
        }
    }

    [[nodiscard]] bool has_pending() const {
        std::lock_guard lock(m_mutex);
        return !m_pending.empty();
    }

    // Answers every call still waiting and takes no more output.
    void close() {
        const json::WrittenJson stopped(json::dump(nlohmann::json(stopped_before_answer_text)));
        std::lock_guard lock(m_mutex);
        // One failure goes out per missing answer: a callback expected twice and answered once
        // gets one more line here.
        for (const auto& [callback, count] : m_pending) {
            for (unsigned index = 0; index < count; ++index) {
                write(answer_message(callback, AnswerKind::Failure, stopped));
            }
        }
        // With nothing pending and the output closed, a second call writes nothing, so both `run`
        // and the destructor may close it.
        m_pending.clear();
        m_closed = true;
    }

private:
    // Writes the line of an expected answer, once per expectation; later answers are dropped.
    template <typename WriteMessage>
    void write_answer(CallbackId callback, WriteMessage write_message) {
        {
            // The lock spans the count and the whole line, so lines from different threads can't
            // mix. It is released before `m_wake`, which takes the loop's mutex: `run` holds that
            // mutex while asking `has_pending`, and the opposite order here could deadlock.
            std::lock_guard lock(m_mutex);
            const auto pending = m_pending.find(callback);
            if (m_closed || pending == m_pending.end()) {
                return;
            }
            if (--pending->second == 0) {
                m_pending.erase(pending);
            }
            write_message(m_stream);
            m_stream << '\n' << std::flush;
        }
        m_wake();
    }

    // The caller must hold `m_mutex`; taking it here again would deadlock.
    void write(const std::string& line) { m_stream << line << '\n' << std::flush; }

    std::ostream& m_stream;
    std::function<void()> m_wake;
    mutable std::mutex m_mutex;
    std::map<CallbackId, unsigned> m_pending;
    bool m_closed = false;
};

// Shared by the shell, the reader thread and the output's wake function, so it can outlive the
// shell. `mutex` guards the queue, the two flags and the exit status; `handler` is set before the
// reader starts and is then called from work items without the lock.
struct HeadlessShell::Loop {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    IpcHandler handler;
    bool input_ended = false;
    // The loop has returned: later work is dropped unrun, as the window shell drops it.
    bool loop_ended = false;
    std::optional<int> exit_status;

    void post(std::function<void()> item) {
        // Declared outside the locked block so that a refused item is destroyed after the mutex is
        // released; destroying what it captured may run code that needs this mutex.
        std::function<void()> refused;
        {
            std::lock_guard lock(mutex);
            if (loop_ended) {
                refused = std::move(item);
                return;
            }
            work.push_back(std::move(item));
        }
        wake.notify_one();
    }

    // Taking the mutex for a moment prevents a lost wake-up: `run` may have just seen pending
    // calls but not yet be waiting, and it holds the mutex until it waits.
    void notify() {
        { std::lock_guard lock(mutex); }
        wake.notify_one();
    }
};

HeadlessShell::HeadlessShell(std::istream& input, std::ostream& output,
                             std::chrono::milliseconds end_of_input_grace)
    : m_input(input), m_loop(std::make_shared<Loop>()), m_end_of_input_grace(end_of_input_grace) {
    // The function holds the loop itself and not the shell, so a task that answers late can still
    // call it.
    m_output = std::make_shared<HeadlessOutput>(output, [loop = m_loop] { loop->notify(); });
}

HeadlessShell::~HeadlessShell() {
    // Tasks may keep the output after the shell is gone; once closed, it no longer touches the
    // caller's stream.
    m_output->close();
}

namespace {

// A line too long to read is answered under the callback its opening names, when it names one.
MalformedLine oversized_line(std::string_view opening) {
    auto malformed = oversized_ipc_line(largest_ipc_line);
    malformed.callback = callback_in_line_opening(opening);
    return malformed;
}

}  // namespace

void HeadlessShell::read_input() {
    // The reader may still wait for input when the loop ends for another reason, so it holds
    // only what it shares with the loop, never the shell itself.
    std::thread([input = &m_input, loop = m_loop, output = m_output] {
        // One string serves for successive lines. The stream is held by plain pointer and must
        // therefore outlive this thread.
        std::string line;
        for (auto read = read_bounded_line(*input, line, largest_ipc_line); read != LineRead::End;
             read = read_bounded_line(*input, line, largest_ipc_line)) {
            // Blank lines are skipped without an answer; "\r" is in the set so that an empty line
            // ending in "\r\n" counts as blank.
            if (read == LineRead::Line && line.find_first_not_of(" \t\r") == std::string::npos) {
                continue;
            }
            auto message =
                read == LineRead::TooLong
                    ? std::expected<IpcMessage, MalformedLine>(std::unexpected(oversized_line(line)))
                    : read_ipc_line(line);
            if (!message) {
                // Through the loop, so that answers keep the order of the lines where they can.
                loop->post([output, answer = malformed_line_answer(message.error())] {
                    output->write_line(answer);
                });
                continue;
            }
            // Counted before posting: the handler may answer at once, and the loop must not find
            // the input ended with this call uncounted.
            output->expect_answer(message->callback);
            loop->post([loop, output, message = std::move(*message)]() mutable {
                loop->handler(IpcCall{std::move(message), output});
            });
        }
        {
            // Set only after the last line has been posted, so `run` can't take the input for
            // finished while a line is still to come.
            std::lock_guard lock(loop->mutex);
            loop->input_ended = true;
        }
        loop->wake.notify_one();
    }).detach();
}

int HeadlessShell::run(IpcHandler on_call) {
    // Stored before the reader starts, because the first call may be queued at once.
    m_loop->handler = std::move(on_call);
    read_input();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::unique_lock lock(m_loop->mutex);
    while (!m_loop->exit_status) {
        // Queued work goes before the end-of-input checks, so calls already read are still run
        // after the input has ended. An exit request is looked at before each item and leaves the
        // rest of the queue unrun.
        if (!m_loop->work.empty()) {
            std::function<void()> item = std::move(m_loop->work.front());
            m_loop->work.pop_front();
            // The item runs unlocked, since it may post more work or request the exit, and both
            // take this mutex.
            lock.unlock();
            item();
            lock.lock();
            continue;
        }
        if (!m_loop->input_ended) {
            m_loop->wake.wait(lock);
            continue;
        }
        if (!m_output->has_pending()) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // Set once, at the first idle moment after the input has ended, and not extended by later
        // wakes. With a grace of 500 ms starting at 1000, an answer at 1200 leaves 300 ms for the
        // others.
        if (!deadline) {
            deadline = now + m_end_of_input_grace;
        }
        if (now >= *deadline) {
            break;
        }
        m_loop->wake.wait_until(lock, *deadline);
    }
    // Without an exit request, running out of input or of grace counts as success, status 0.
    const int status = m_loop->exit_status.value_or(0);
    m_loop->loop_ended = true;
    // Unrun items are moved out and destroyed after unlocking, for the same reason as in `post`;
    // with `loop_ended` set, whatever they post meanwhile is refused.
    std::deque<std::function<void()>> dropped;
    dropped.swap(m_loop->work);
    lock.unlock();
    dropped.clear();
    m_output->close();
    return status;
}

void HeadlessShell::post_to_main_thread(std::function<void()> work) {
    m_loop->post(std::move(work));
}

std::optional<WindowDescription> HeadlessShell::find_window(std::string_view label) const {
    const std::lock_guard lock(m_windows_mutex);
    // The main window has no entry in the map, so its label is compared separately.
    if (label != main_window_label && made_window(label) == nullptr) {
        return std::nullopt;
    }
    return WindowDescription{std::string(label), {std::string(label)}};
}

std::expected<void, std::string> HeadlessShell::focus_window(std::string_view label) {
    // Focusing the main window succeeds but is not counted, as there is no record for it.
    if (label == main_window_label) {
        return {};
    }
    const std::lock_guard lock(m_windows_mutex);
    Window* window = made_window(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found_text));
    }
    ++window->record.focused;
    return {};
}

// Call with `m_windows_mutex` held and drop the pointer before releasing it, because
// `destroy_window` erases entries.
HeadlessShell::Window* HeadlessShell::made_window(std::string_view label) {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : &found->second;
}

const HeadlessShell::Window* HeadlessShell::made_window(std::string_view label) const {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : &found->second;
}

std::expected<void, std::string> HeadlessShell::create_window(const WindowRequest& request) {
    const std::lock_guard lock(m_windows_mutex);
    // The main label is refused too, although the map doesn't hold it; otherwise two windows would
    // share one name.
    if (request.label == main_window_label || made_window(request.label) != nullptr) {
        return std::unexpected("a window labelled " + request.label + " already exists");
    }
    Window window;
    // The current state starts from the request's values. Later changes touch only these copies,
    // so `request` keeps what was first asked for.
    window.record = {request, request.visible, request.inner_size, request.minimum_inner_size, 0};
    m_windows.emplace(request.label, std::move(window));
    return {};
}

// `change` runs under the lock, which is not recursive, so it must not call back into the window
// methods. The main window is not in the map and fails here as not found.
std::expected<void, std::string> HeadlessShell::with_window(std::string_view label,
                                                            const std::function<void(Window&)>& change) {
    const std::lock_guard lock(m_windows_mutex);
    Window* window = made_window(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found_text));
    }
    change(*window);
    return {};
}

std::expected<void, std::string> HeadlessShell::show_window(std::string_view label) {
    return with_window(label, [](Window& window) { window.record.visible = true; });
}

std::expected<void, std::string> HeadlessShell::hide_window(std::string_view label) {
    return with_window(label, [](Window& window) { window.record.visible = false; });
}

std::expected<void, std::string> HeadlessShell::destroy_window(std::string_view label) {
    std::vector<DestructionHandler> handlers;
    {
        const std::lock_guard lock(m_windows_mutex);
        const auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return std::unexpected(std::string(window_not_found_text));
        }
        // The handlers are taken out before the entry is erased and run after unlocking, so they
        // may use the window methods themselves.
        handlers = std::move(found->second.destruction_handlers);
        m_windows.erase(found);
    }
    // The window is gone before its handlers run, as with a real one.
    for (const DestructionHandler& handler : handlers) {
        handler();
    }
    return {};
}

std::expected<double, std::string> HeadlessShell::window_scale_factor(std::string_view label) const {
    const std::lock_guard lock(m_windows_mutex);
    if (made_window(label) == nullptr) {
        return std::unexpected(std::string(window_not_found_text));
    }
    return 1.0;
}

std::expected<PhysicalSize, std::string> HeadlessShell::window_inner_size(std::string_view label) const {
    const std::lock_guard lock(m_windows_mutex);
    const Window* window = made_window(label);
    if (window == nullptr) {
        return std::unexpected(std::string(window_not_found_text));
    }
    const LogicalSize size = window->record.inner_size;
    // The scale factor is 1.0, so logical and physical sizes differ only by rounding to whole
    // pixels: a width of 800.5 becomes 801.
    return PhysicalSize{static_cast<std::uint32_t>(std::lround(size.width)),
                        static_cast<std::uint32_t>(std::lround(size.height))};
}

std::expected<void, std::string> HeadlessShell::set_window_inner_size(std::string_view label,
                                                                      LogicalSize size) {
    return with_window(label, [size](Window& window) { window.record.inner_size = size; });
}

std::expected<void, std::string> HeadlessShell::set_window_minimum_inner_size(std::string_view label,
                                                                              LogicalSize size) {
    return with_window(label, [size](Window& window) { window.record.minimum_inner_size = size; });
}

std::expected<void, std::string> HeadlessShell::on_window_close_requested(std::string_view label,
                                                                          CloseRequestHandler handler) {
    // Capturing by reference is enough, because `with_window` calls the function before it returns
    // or not at all.
    return with_window(label,
                       [&handler](Window& window) { window.close_handlers.push_back(std::move(handler)); });
}

std::expected<void, std::string> HeadlessShell::on_window_destroyed(std::string_view label,
                                                                    DestructionHandler handler) {
    return with_window(
        label, [&handler](Window& window) { window.destruction_handlers.push_back(std::move(handler)); });
}

std::optional<HeadlessWindowRecord> HeadlessShell::window_record(std::string_view label) const {
    const std::lock_guard lock(m_windows_mutex);
    const Window* window = made_window(label);
    if (window == nullptr) {
        return std::nullopt;
    }
    return window->record;
}

std::expected<void, std::string> HeadlessShell::request_window_close(std::string_view label) {
    std::vector<CloseRequestHandler> handlers;
    {
        const std::lock_guard lock(m_windows_mutex);
        const Window* window = made_window(label);
        if (window == nullptr) {
            return std::unexpected(std::string(window_not_found_text));
        }
        // Copied and not moved: if the window stays open, the same handlers must hear the next
        // request. They run on the copy without the lock.
        handlers = window->close_handlers;
    }
    // Every handler hears the request, even after one has kept the window.
    bool keep = false;
    for (const CloseRequestHandler& handler : handlers) {
        // The call stands left of `||` on purpose; the other way round, the first KeepOpen would
        // skip the handlers after it.
        keep = handler() == CloseDecision::KeepOpen || keep;
    }
    if (keep) {
        return {};
    }
    // If a handler has already destroyed the window, this reports it as not found.
    return destroy_window(label);
}

void HeadlessShell::run_shell_operation(IpcCall call, std::vector<nlohmann::json>) {
    call.take_answer().fail("The headless shell has no windows to operate on");
}

// Works from any thread. The loop stops after the item it is running, and calls still unanswered
// then get the failure text.
void HeadlessShell::request_exit(LoopEnd, int exit_status) {
    {
        std::lock_guard lock(m_loop->mutex);
        m_loop->exit_status = exit_status;
    }
    m_loop->wake.notify_one();
}

void HeadlessShell::choose_save_location(SaveDialog dialog, SaveChosen done) {
    static_cast<void>(dialog);
    // Answers before returning, with the preset location or with nothing, which stands for a
    // dismissed dialog.
    done(m_save_answer);
}

}  // namespace zuvo::platform::shell::headless
