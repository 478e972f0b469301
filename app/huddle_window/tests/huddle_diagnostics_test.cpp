// The diagnostics log on disk: accepted events, the line form and the trim at the cap.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "app/huddle_window/huddle_diagnostics.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::huddle_window::diagnostics_log {
namespace {

using namespace std::chrono_literals;

// The 42 ms make the fraction need a leading zero, so the expected stamps end in .042 and not .42.
const std::chrono::system_clock::time_point stamped =
    std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 9h + 5min + 7s + 42ms;

TEST(HuddleDiagnostics, EventsOfTheAllowedCharactersUpTo160AreAccepted) {
    EXPECT_TRUE(is_huddle_diagnostic_event(std::string(160, 'a')));
    EXPECT_TRUE(is_huddle_diagnostic_event("audio level=0.5 track_ended input-1"));
    // One row for each way to be refused: one character too many, empty, a tab, a comma, a letter
    // outside ASCII and a line feed. A line feed let through would split one event over two lines
    // of the log.
    for (const std::string& refused : {std::string(161, 'a'), std::string(), std::string("a\tb"),
                                       std::string("a,b"), std::string("caf\u00e9"), std::string("line\n")}) {
        EXPECT_FALSE(is_huddle_diagnostic_event(refused)) << refused;
    }
}

TEST(HuddleDiagnostics, TimeStampsAreUtcWithMilliseconds) {
    EXPECT_EQ(diagnostic_time_stamp(stamped), "2026-03-01T09:05:07.042Z");
    // A time before the epoch is held at the epoch and gives no negative or 1969 date.
    EXPECT_EQ(diagnostic_time_stamp(std::chrono::system_clock::time_point(-5s)), "1970-01-01T00:00:00.000Z");
}

TEST(HuddleDiagnostics, LinesFromEitherWindowGoToACreatedFolder) {
    testing::TemporaryFolder folder;
    const auto logs = folder / "data" / "app" / "logs";
    // None of the three nested folders exists yet, so the first write has to make them all.
    ASSERT_TRUE(write_huddle_diagnostic(logs, "huddle", "mic started", stamped));
    ASSERT_TRUE(write_huddle_diagnostic(logs, "main", "mic started", stamped + 1ms));
    // The refused event must also leave no trace, which the comparison of the whole file after it
    // shows.
    EXPECT_EQ(write_huddle_diagnostic(logs, "main", "a,b", stamped).error(), invalid_huddle_diagnostic_text);
    EXPECT_EQ(testing::read_file(logs / "huddle-diagnostics.log"),
              "2026-03-01T09:05:07.042Z huddle mic started\n2026-03-01T09:05:07.043Z main mic started\n");
    // The form every written line must have: stamp, window label, then 1 to 160 allowed
    // characters.
    const std::regex form(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (main|huddle) [A-Za-z0-9 .=_-]{1,160}$)");
    // Uses the real clock, which may be finer than a millisecond, to show that the fraction still
    // has exactly three digits, and an event of the greatest accepted length.
    ASSERT_TRUE(
        write_huddle_diagnostic(logs, "huddle", std::string(160, '='), std::chrono::system_clock::now()));
    std::istringstream lines(testing::read_file(logs / "huddle-diagnostics.log"));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    }
}

TEST(HuddleDiagnostics, AnAppendPastTheCapKeepsTheLinesThatBeginInTheLastHalf) {
    testing::TemporaryFolder folder;
    const auto log = folder / "huddle-diagnostics.log";
    // 524,200 bytes of numbered 100-byte lines.
    std::string content;
    // Stops after 5,242 lines, numbered 0 to 5241, at exactly 524,200 bytes. The numbers make each
    // line different, so a cut at the wrong line would show.
    for (int index = 0; content.size() < 524'200; ++index) {
        std::string line = std::to_string(index);
        line.resize(99, '.');
        content += line + '\n';
    }
    content.resize(524'200);
    testing::write_file(log, content);
    const std::string line(99, 'n');
    // The new line adds 100 bytes, and 524,300 is past the cap, so this append has to trim.
    ASSERT_TRUE(trim_diagnostics_log(log, line + "\n", huddle_diagnostics_cap));
    const std::size_t from = content.find('\n', content.size() - 262'144) + 1;
    EXPECT_EQ(testing::read_file(log), content.substr(from) + line + "\n");
    EXPECT_LT(content.size() - from, 262'144u);

    // Below the cap nothing is cut; a last half without a line feed is dropped whole.
    ASSERT_TRUE(trim_diagnostics_log(log, "short\n", huddle_diagnostics_cap));
    EXPECT_TRUE(testing::read_file(log).ends_with(line + "\nshort\n"));
    testing::write_file(log, std::string(300'000, 'x'));
    // Together the two texts pass the cap, and the old one has no line feed to cut after, so only
    // the new line remains. It is kept whole although it is longer than half the cap.
    ASSERT_TRUE(trim_diagnostics_log(log, std::string(300'000, 'y') + "\n", huddle_diagnostics_cap));
    EXPECT_EQ(testing::read_file(log), std::string(300'000, 'y') + "\n");
    // A missing file is made by the append.
    ASSERT_TRUE(trim_diagnostics_log(folder / "new.log", "first\n", huddle_diagnostics_cap));
    EXPECT_EQ(testing::read_file(folder / "new.log"), "first\n");
}

}  // namespace
}  // namespace zuvo::app::huddle_window::diagnostics_log
