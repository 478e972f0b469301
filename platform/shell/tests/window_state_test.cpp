#include "platform/shell/window_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::platform::shell {
namespace {

using zuvo::testing::read_file;

TEST(WindowState, SavesEachWindowByLabelKeepingTheOthers) {
    testing::TemporaryFolder folder;
    const auto file = folder / "config" / std::string(window_state_file_name);
    ASSERT_TRUE(save_window_state(
        file, {{"huddle", SavedWindow{400, 300, 10, 20, 10, 20, false, true, true, false}}}));
    ASSERT_TRUE(save_window_state(
        file, {{"main", SavedWindow{2400, 1600, -5, 30, 100, 200, true, true, false, false}}}));
    EXPECT_EQ(
        read_file(file),
        R"({"huddle":{"width":400,"height":300,"x":10,"y":20,"prev_x":10,"prev_y":20,"maximized":false,)"
        R"("visible":true,"decorated":true,"fullscreen":false},)"
        R"("main":{"width":2400,"height":1600,"x":-5,"y":30,"prev_x":100,"prev_y":200,"maximized":true,)"
        R"("visible":true,"decorated":false,"fullscreen":false}})");
    const auto read = read_window_state(file);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->at("main").prev_y, 200);
    EXPECT_TRUE(read->at("main").maximized);
}

TEST(WindowState, ADamagedFileIsReplacedNotMergedInto) {
    testing::TemporaryFolder folder;
    const auto file = folder / std::string(window_state_file_name);
    EXPECT_FALSE(read_window_state(file).has_value());
    std::ofstream(file) << R"({"main":{"width":-1}})";
    EXPECT_FALSE(read_window_state(file).has_value());
    ASSERT_TRUE(save_window_state(file, {{"main", SavedWindow{}}}));
    const auto read = read_window_state(file);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->size(), 1u);
}

TEST(WindowState, AnEntryWithoutItsShowStatesGetsTheDefaults) {
    testing::TemporaryFolder folder;
    const auto file = folder / std::string(window_state_file_name);
    std::ofstream(file)
        << R"({"huddle":{"width":5,"height":6,"x":1,"y":2,"prev_x":3,"prev_y":4,"maximized":true}})";
    const auto read = read_window_state(file);
    ASSERT_TRUE(read.has_value()) << read.error();
    const SavedWindow& huddle = read->at("huddle");
    EXPECT_EQ(huddle.height, 6u);
    EXPECT_TRUE(huddle.maximized);
    EXPECT_TRUE(huddle.visible);
    EXPECT_TRUE(huddle.decorated);
    EXPECT_FALSE(huddle.fullscreen);
}

}  // namespace
}  // namespace zuvo::platform::shell
