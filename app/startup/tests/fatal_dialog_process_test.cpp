// The real program in its window mode, refusing to start: the refusal is shown in a dialog that
// waits for the person, titled with the product name.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/child_process.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::startup {
namespace {

using zuvo::testing::read_file;

// Whether `program` shows a window titled "Zuvo". The display is shared with other tests that
// open Zuvo windows of their own, so the window is matched to the process that owns it.
bool shows_window_titled_zuvo(int program) {
    std::istringstream tree(zuvo::testing::command_output("xwininfo -root -tree 2>/dev/null"));
    for (std::string line; std::getline(tree, line);) {
        if (line.find(" \"Zuvo\": ") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string window;
        fields >> window;
        const std::string owner =
            zuvo::testing::command_output("xprop -id " + window + " _NET_WM_PID 2>/dev/null");
        if (owner.ends_with(" = " + std::to_string(program) + "\n")) {
            return true;
        }
    }
    return false;
}

TEST(FatalStartErrorDialog, WindowModeShowsTheRefusalInADialogTitledZuvo) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "needs an X display";
    }
    testing::TemporaryFolder home;
    const auto config = home / "config";
    std::filesystem::create_directories(config);
    std::ofstream(config / ".com.zuvo.app.desktop--com.zuvo.app.desktop.identity-store.sign-out-pending")
        << "\x01garbage";

    const auto error_file = home / "stderr.txt";
    const auto pid_file = home / "pid.txt";
    const std::string line = "(cd '" + home.path().string() + "' && exec env -i PATH=/usr/bin:/bin HOME='" +
                             home.path().string() + "' XDG_CONFIG_HOME='" + config.string() +
                             "' XDG_DATA_HOME='" + (home / "data").string() + "' DISPLAY='" + display +
                             "' NO_AT_BRIDGE=1 " ZUVO_BINARY_DIR "/app/zuvo </dev/null >/dev/null 2>'" +
                             error_file.string() + "') & echo $! >'" + pid_file.string() + "'";
    ASSERT_EQ(zuvo::testing::command_status(line), 0);
    const int program = std::stoi(read_file(pid_file));

    bool dialog_shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!dialog_shown && std::chrono::steady_clock::now() < deadline) {
        dialog_shown = shows_window_titled_zuvo(program);
        if (!dialog_shown) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The dialog waits for the person: the program has not ended by itself.
    const bool still_running = zuvo::testing::process_exists(program);
    zuvo::testing::signal_process(program, zuvo::testing::Signal::Kill);

    EXPECT_TRUE(dialog_shown);
    EXPECT_TRUE(still_running);
    EXPECT_EQ(read_file(error_file),
              "zuvo: sign out did not finish: expected value at line 1 column 1\n"
              "zuvo: Sign out of Zuvo didn't finish. Open Zuvo again to retry.\n");
}

}  // namespace
}  // namespace zuvo::app::startup
