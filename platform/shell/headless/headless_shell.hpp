#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace zuvo::platform::shell::headless {

class HeadlessOutput;

// What the headless shell keeps of a window it was asked to make, as it stands now.
struct HeadlessWindowRecord {
    WindowRequest request;
    bool visible = false;
    LogicalSize inner_size;
    LogicalSize minimum_inner_size;
    // How often it was given the focus.
    unsigned focused = 0;
};

// A shell without a display: one IPC message per input line, one answer or channel event per
// output line. Every window holds a single web view of its own label: the main window always
// exists, and every other one from its creation until it is destroyed. At the end of the input it
// waits for the calls still running, up to a grace period, answers those that are left with a
// failure, and ends the loop.
class HeadlessShell final : public WindowShell {
public:
    HeadlessShell(std::istream& input, std::ostream& output, std::chrono::milliseconds end_of_input_grace);
    ~HeadlessShell() override;

    int run(IpcHandler on_call) override;
    void post_to_main_thread(std::function<void()> work) override;
    [[nodiscard]] std::optional<WindowDescription> find_window(std::string_view label) const override;
    std::expected<void, std::string> focus_window(std::string_view label) override;
    std::expected<void, std::string> create_window(const WindowRequest& request) override;
    std::expected<void, std::string> show_window(std::string_view label) override;
    std::expected<void, std::string> hide_window(std::string_view label) override;
    std::expected<void, std::string> destroy_window(std::string_view label) override;
    [[nodiscard]] std::expected<double, std::string> window_scale_factor(
        std::string_view label) const override;
    [[nodiscard]] std::expected<PhysicalSize, std::string> window_inner_size(
        std::string_view label) const override;
    std::expected<void, std::string> set_window_inner_size(std::string_view label, LogicalSize size) override;
    std::expected<void, std::string> set_window_minimum_inner_size(std::string_view label,
                                                                   LogicalSize size) override;
    std::expected<void, std::string> on_window_close_requested(std::string_view label,
                                                               CloseRequestHandler handler) override;
    std::expected<void, std::string> on_window_destroyed(std::string_view label,
                                                         DestructionHandler handler) override;
    void run_shell_operation(IpcCall call, std::vector<nlohmann::json> allowed_values) override;
    void request_exit(LoopEnd end, int exit_status) override;

    // Answers every save dialog with `location` instead of nothing (dismissed), for the test host.
    // Call before `run`.
    void answer_save_dialogs_with(std::optional<SaveLocation> location) {
        m_save_answer = std::move(location);
    }
    void choose_save_location(SaveDialog dialog, SaveChosen done) override;

    // A window made through `create_window`, as it stands; nothing once destroyed.
    [[nodiscard]] std::optional<HeadlessWindowRecord> window_record(std::string_view label) const;
    // What the close button does: the close-request handlers run, and unless one keeps the window
    // it is destroyed. Fails for an unknown window.
    std::expected<void, std::string> request_window_close(std::string_view label);

private:
    struct Loop;
    // Read on the main thread only.
    std::optional<SaveLocation> m_save_answer;
    struct Window {
        HeadlessWindowRecord record;
        std::vector<CloseRequestHandler> close_handlers;
        std::vector<DestructionHandler> destruction_handlers;
    };

    // The window under the lock, or nothing.
    Window* made_window(std::string_view label);
    const Window* made_window(std::string_view label) const;
    std::expected<void, std::string> with_window(std::string_view label,
                                                 const std::function<void(Window&)>& change);

    void read_input();

    std::istream& m_input;
    std::shared_ptr<HeadlessOutput> m_output;
    std::shared_ptr<Loop> m_loop;
    std::chrono::milliseconds m_end_of_input_grace;
    mutable std::mutex m_windows_mutex;
    std::map<std::string, Window, std::less<>> m_windows;
};

// Text of the failure answered to calls still running when the shell stops.
inline constexpr std::string_view stopped_before_answer_text = "Zuvo stopped before the command finished";

}  // namespace zuvo::platform::shell::headless
