#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>

#include "platform/shell/shell.hpp"

namespace zuvo::platform::shell::headless {

class HeadlessOutput;

// A shell without a display: one IPC message per input line, one answer or channel event per
// output line. Every window holds a single web view of its own label. At the end of the input it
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
    void run_shell_operation(IpcCall call, std::vector<nlohmann::json> allowed_values) override;
    void request_exit(LoopEnd end, int exit_status) override;

private:
    struct Loop;

    void read_input();

    std::istream& m_input;
    std::shared_ptr<HeadlessOutput> m_output;
    std::shared_ptr<Loop> m_loop;
    std::chrono::milliseconds m_end_of_input_grace;
};

// Text of the failure answered to calls still running when the shell stops.
inline constexpr std::string_view stopped_before_answer_text = "Zuvo stopped before the command finished";

}  // namespace zuvo::platform::shell::headless
