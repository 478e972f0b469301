// The sign-out's forced quit reports like a refused start: standard error, then the blocking
// dialog titled with the product name, then exit status 1.
#include <gtest/gtest.h>

#include <iostream>

#include "app/startup/sign_out_command.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::startup {
namespace {

// Runs posted work at once and shows its dialogs on standard error, where the death test reads.
class DialogOnStandardErrorShell final : public platform::shell::WindowShell {
public:
    int run(platform::shell::IpcHandler) override { return 0; }
    void post_to_main_thread(std::function<void()> work) override { work(); }
    std::optional<platform::shell::WindowDescription> find_window(std::string_view) const override {
        return std::nullopt;
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(platform::shell::IpcCall, std::vector<nlohmann::json>) override {}
    void request_exit(platform::shell::LoopEnd, int) override {}
    void show_error_dialog(std::string_view title, std::string_view message) override {
        std::cerr << "dialog " << title << ": " << message << "\n" << std::flush;
    }
};

TEST(SignOutQuitDeathTest, ShowsTheBlockingDialogTitledZuvoBeforeEnding) {
    DialogOnStandardErrorShell shell;
    EXPECT_EXIT(quit_for_sign_out(shell, nullptr), ::testing::ExitedWithCode(1),
                "zuvo: Zuvo had to quit to sign out safely. Open Zuvo again to continue.\n"
                "dialog Zuvo: Zuvo had to quit to sign out safely. Open Zuvo again to continue.");
}

}  // namespace
}  // namespace zuvo::app::startup
