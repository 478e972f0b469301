/*
 * Checks how saved window geometry is put back, using a fake window that logs each change asked of
 * it. A test writes the state file into a temporary folder, calls the fixture's restore() and
 * compares the logged requests, in order, with what it expects. Geometry trouble goes to stderr,
 * while the returned result carries the failure to restore the maximized state, so the two are
 * checked apart. The maximized state is expected as the last request in each test, whatever
 * happened before it.
 */
#include "app/startup/main_window_geometry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

using platform::shell::ScreenArea;
using platform::shell::ScreenPoint;
using platform::shell::window_state_file_name;
using ::testing::ElementsAre;

// Queries answer from the fields or from fixed values and are not logged; only the three changes
// add to requests.
class FakeRestorableWindow final : public RestorableWindow {
public:
    std::vector<ScreenArea> monitors = {{.left = 0, .top = 0, .width = 1920, .height = 1040}};
    std::optional<ScreenArea> current = monitors.front();
    bool fail_monitors = false;
    std::expected<void, std::string> restore_result;
    std::vector<std::string> requests;

    std::string label() const override { return "main"; }
    std::expected<std::vector<ScreenArea>, std::string> monitor_work_areas() override {
        if (fail_monitors) {
            return std::unexpected("no monitors today");
        }
        return monitors;
    }
    std::expected<std::optional<ScreenArea>, std::string> current_monitor_work_area() override {
        return current;
    }
    std::expected<ScreenPoint, std::string> outer_position() override {
        return ScreenPoint{.x = 100, .y = 100};
    }
    // Together with the outer position this gives a frame offset of 8 across and 31 down (108 -
    // 100 and 131 - 100).
    std::expected<ScreenPoint, std::string> inner_position() override {
        return ScreenPoint{.x = 108, .y = 131};
    }
    std::expected<double, std::string> scale_factor() override { return 1.0; }
    std::expected<void, std::string> set_inner_size(std::uint32_t width, std::uint32_t height) override {
        requests.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
        return {};
    }
    std::expected<void, std::string> set_outer_position(ScreenPoint position) override {
        requests.push_back("position " + std::to_string(position.x) + "," + std::to_string(position.y));
        return {};
    }
    std::expected<void, std::string> restore_maximized_and_full_screen() override {
        requests.push_back("maximized state");
        return restore_result;
    }
};

class MainWindowGeometryTest : public ::testing::Test {
protected:
    std::expected<void, std::string> restore(const std::optional<std::filesystem::path>& folder) {
        ::testing::internal::CaptureStderr();
        auto result = restore_main_window_geometry(window, folder);
        diagnostics = ::testing::internal::GetCapturedStderr();
        return result;
    }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // restore() reads it.
    void save(std::string_view content) { std::ofstream(config / window_state_file_name) << content; }

    testing::TemporaryFolder config;
    FakeRestorableWindow window;
    std::string diagnostics;
};

// Both entries carry the full set of keys, so the file is readable, and huddle's 5 by 5 size would
// show up if the wrong entry were used.
constexpr std::string_view saved_main =
    R"({"main":{"width":1000,"height":700,"x":300,"y":200,"prev_x":0,"prev_y":0,"maximized":false,)"
    R"("visible":true,"decorated":false,"fullscreen":false},)"
    R"("huddle":{"width":5,"height":5,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,)"
    R"("visible":true,"decorated":true,"fullscreen":false}})";

TEST_F(MainWindowGeometryTest, AppliesTheSavedPlaceThenTheMaximizedState) {
    save(saved_main);
    EXPECT_TRUE(restore(config.path()));
    EXPECT_EQ(diagnostics, "");
    // The window ends at 300 + 1000 = 1300 and 200 + 700 = 900, inside the 1920 by 1040 work area,
    // and the saved values go through unchanged.
    EXPECT_THAT(window.requests, ElementsAre("size 1000x700", "position 300,200", "maximized state"));
}

TEST_F(MainWindowGeometryTest, NothingUsableSavedChangesOnlyTheMaximizedState) {
    for (std::string_view content :
         {std::string_view(), std::string_view("{"), std::string_view(R"({"huddle":{}})"),
          std::string_view(
              R"({"main":{"width":0,"height":700,"x":1,"y":1,"prev_x":0,"prev_y":0,"maximized":true,)"
              R"("visible":true,"decorated":true,"fullscreen":false}})"),
          // One entry without all ten keys makes the whole file unreadable.
          std::string_view(
              R"({"main":{"width":900,"height":700,"x":1,"y":1,"prev_x":0,"prev_y":0,"maximized":true}})")}) {
        window.requests.clear();
        std::filesystem::remove(config / window_state_file_name);
        // Empty content means no file at all, as the one from the round before was just removed.
        if (!content.empty()) {
            save(content);
        }
        EXPECT_TRUE(restore(config.path()));
        EXPECT_EQ(diagnostics, "") << content;
        EXPECT_THAT(window.requests, ElementsAre("maximized state")) << content;
    }
    // A good file is no use without a screen to place the window on: here there is neither a
    // monitor list nor a current monitor.
    save(saved_main);
    window.monitors.clear();
    window.current.reset();
    window.requests.clear();
    EXPECT_TRUE(restore(config.path()));
    EXPECT_THAT(window.requests, ElementsAre("maximized state"));
}

TEST_F(MainWindowGeometryTest, FailuresAreReportedAndTheMaximizedStateIsStillRestored) {
    save(saved_main);
    window.fail_monitors = true;
    window.restore_result = std::unexpected("not now");
    const auto result = restore(config.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "not now");
    EXPECT_EQ(diagnostics, "Could not restore Zuvo window geometry: no monitors today\n");
    EXPECT_THAT(window.requests, ElementsAre("maximized state"));

    // fail_monitors is still set, yet the message names the folder, so the unknown folder is
    // reported in place of the monitor failure.
    window.requests.clear();
    EXPECT_FALSE(restore(std::nullopt));
    EXPECT_EQ(diagnostics,
              "Could not restore Zuvo window geometry: the application configuration folder is unknown\n");
    EXPECT_THAT(window.requests, ElementsAre("maximized state"));
}

}  // namespace
}  // namespace zuvo::app::startup
