/*
 * Checks how the two sign-out counters are read: parse_seen_counter turns text into an unsigned
 * 64-bit value or nothing, and finished_sign_out_count takes the length of a file.
 */
#include "app/startup/sign_out_counters.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temporary_folder.hpp"

namespace zuvo::app::startup {
namespace {

TEST(SeenCounter, ReadsOnlyPlainUnsignedNumbers) {
    // Some literals are split because a hex escape takes in every hex digit after it: \xFF
    // followed directly by 1 would be a single escape. The number ending in 615 is the largest
    // 64-bit value; one more must give no value instead of wrapping to 0.
    const struct {
        std::string_view content;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"7", 7},
        {"+12", 12},
        {" \t12\r\n", 12},
        {"\xC2\xA0"
         "3\xE3\x80\x80",
         3},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++1", std::nullopt},
        {"12a", std::nullopt},
        {"1 2", std::nullopt},
        {"\xFF"
         "1",
         std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        EXPECT_EQ(parse_seen_counter(content), expected) << content;
    }
}

TEST(FinishedSignOutCount, CountsBytesAndTreatsAMissingFileAsZero) {
    testing::TemporaryFolder folder;
    EXPECT_EQ(finished_sign_out_count(folder / "missing"), 0U);
    std::ofstream(folder / "finished") << "...";
    EXPECT_EQ(finished_sign_out_count(folder / "finished"), 3U);
    // The link is followed: the answer is the target's 3 bytes, not the length of the link.
    std::filesystem::create_symlink(folder / "finished", folder / "link");
    EXPECT_EQ(finished_sign_out_count(folder / "link"), 3U);
    std::filesystem::create_directory(folder / "folder");
    EXPECT_FALSE(finished_sign_out_count(folder / "folder"));
}

}  // namespace
}  // namespace zuvo::app::startup
