/*
 * Pins the saved window file: its exact text, how saves merge by window label, and what the reader
 * accepts or refuses. Some tests go through a file in a temporary folder, others give text
 * straight to the reader. An entry may be an object with named keys or an array of ten values in
 * fixed order. Refusals are checked by their wording, including the position they report.
 */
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
    // The test does not create the "config" folder itself, so the first save has to cope with its
    // absence.
    const auto file = folder / "config" / std::string(window_state_file_name);
    ASSERT_TRUE(save_window_state(
        file, {{"huddle", SavedGeometry{400, 300, 10, 20, 10, 20, false, true, true, false}}}));
    // Only "main" is passed here, so "huddle" can be in the result only if the save read the
    // earlier file and merged into it.
    ASSERT_TRUE(save_window_state(
        file, {{"main", SavedGeometry{2400, 1600, -5, 30, 100, 200, true, true, false, false}}}));
    // The comparison is byte for byte, so key order, the lack of spaces and the lack of a final
    // newline are all part of the format.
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
    // A file that does not exist yet is a read error, not an empty set of windows.
    EXPECT_FALSE(read_window_state(file).has_value());
    std::ofstream(file) << R"({"main":{"width":-1}})";
    EXPECT_FALSE(read_window_state(file).has_value());
    // The file holds a width of -1 and cannot be read, yet the save must succeed and leave a file
    // that reads back.
    ASSERT_TRUE(save_window_state(file, {{"main", SavedGeometry{}}}));
    const auto read = read_window_state(file);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->size(), 1u);
}

// Its ten values follow the field order of SavedGeometry, and each number is different so that a
// mix-up between fields would show.
constexpr std::string_view full_entry =
    R"({"width":5,"height":6,"x":-1,"y":2,"prev_x":3,"prev_y":4,"maximized":true,"visible":false,)"
    R"("decorated":true,"fullscreen":false})";

TEST(WindowState, EntriesNeedAllTenKeysAndSkipOthers) {
    // Taking off the opening brace of the full entry lets the unknown "monitor" member be put in
    // front of the known keys. The second window uses the array form.
    const auto read = read_window_state_text(R"({"main":{"monitor":{"name":"HDMI-1"},)" +
                                             std::string(full_entry.substr(1)) +
                                             R"(,"huddle":[1,2,3,4,5,6,false,false,false,true]})");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->at("main"), (SavedGeometry{5, 6, -1, 2, 3, 4, true, false, true, false}));
    EXPECT_EQ(read->at("huddle"), (SavedGeometry{1, 2, 3, 4, 5, 6, false, false, false, true}));

    const auto empty = read_window_state_text(" {} \n");
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_TRUE(empty->empty());

    // A label given twice is not an error: the later entry wins, so the width is 5 and not 1. A
    // field repeated within one entry is refused, as the next test shows.
    const auto twice = read_window_state_text(R"({"main":[1,1,0,0,0,0,false,true,true,false],"main":)" +
                                              std::string(full_entry) + "}");
    ASSERT_TRUE(twice.has_value()) << twice.error();
    EXPECT_EQ(twice->at("main").width, 5u);
}

TEST(WindowState, RefusalsCarryTheReadersTextAndPosition) {
    // The text is 114 characters long and the entry's own closing brace is character 113. That is
    // the column expected below, because only there is it certain that the field is missing.
    const std::string without_fullscreen =
        R"({"main":{"width":5,"height":6,"x":1,"y":2,"prev_x":3,"prev_y":4,"maximized":true,"visible":true,"decorated":true}})";
    struct Case {
        std::string text;
        std::string message;
    };
    // When several fields are absent, the first in field order is named, so the second case
    // reports `visible`. The value 2147483648 is one above the largest i32. Arrays that are too
    // short and too long get different messages.
    const std::vector<Case> cases{
        {without_fullscreen, "missing field `fullscreen` at line 1 column 113"},
        {R"({"main":{"width":5,"height":6,"x":1,"y":2,"prev_x":3,"prev_y":4,"maximized":true}})",
         "missing field `visible` at line 1 column "},
        {R"({"main":{"width":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column "},
        {R"({"main":{"width":1.0}})", "invalid type: floating point `1.0`, expected u32 at line 1 column "},
        {R"({"main":{"x":2147483648}})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column "},
        {R"({"main":{"width":1,"width":2}})", "duplicate field `width` at line 1 column "},
        {R"({"main":[1,2,3]})",
         "invalid length 3, expected struct SavedGeometry with 10 elements at line 1 column "},
        {R"({"main":[1,1,0,0,0,0,false,true,true,false,1]})", "trailing characters at line 1 column "},
        {R"({"main":"big"})",
         "invalid type: string \"big\", expected struct SavedGeometry at line 1 column "},
        {R"([])", "invalid type: sequence, expected a map at line 1 column "},
        {R"({} {})", "trailing characters at line 1 column "},
    };
    for (const Case& each : cases) {
        const auto read = read_window_state_text(each.text);
        ASSERT_FALSE(read.has_value()) << each.text;
        // Only the start is compared. The first case includes its column number, while the others
        // stop after the word "column" and leave the number open.
        EXPECT_TRUE(read.error().starts_with(each.message)) << each.text << "\n  got: " << read.error();
    }
}

}  // namespace
}  // namespace zuvo::platform::shell
