/*
 * Checks the small relay helpers one by one at their limits: names, paths, origins, range headers,
 * the clock, directory sizes and address lookup. The text checks run through tables of inputs and
 * expected answers, and each failed row prints its input. The directory test builds a real tree in
 * a temporary folder, and the lookup test drives its own io_context until the coroutine is done.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/relay/app_local_origin.hpp"
#include "app/relay/directory_size.hpp"
#include "app/relay/git_read_path.hpp"
#include "app/relay/host_addresses.hpp"
#include "app/relay/range_header.hpp"
#include "app/relay/relay_clock.hpp"
#include "app/relay/repository_name.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::relay {
namespace {

// The suffix is taken off in either letter case before the length is judged: 64 letters plus
// ".git" pass, 65 fail with or without it, and ".git" alone leaves nothing.
TEST(RepositoryName, JudgesTheNameWithoutItsGitSuffix) {
    const std::pair<std::string, bool> cases[] = {
        {"my.repo-name_2.git", true},
        {"repo", true},
        {std::string(64, 'r') + ".git", true},
        {"Repo.GIT", true},
        {".git", false},
        {".hidden", false},
        {"a..b", false},
        {std::string(65, 'r'), false},
        {std::string(65, 'r') + ".git", false},
        {"repo/name", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(check_repository_name(name), expected) << name;
    }
}

TEST(GitReadPath, RefusesEmptyDotAndControlSegments) {
    // One character of four UTF-8 bytes, which takes two UTF-16 units.
    const std::string astral = "\xF0\x9F\x98\x80";
    // 2048 such characters are 8192 bytes but 4096 UTF-16 units. This path passes and one more
    // letter fails, so the limit of 4096 counts UTF-16 units, not bytes or characters.
    std::string at_limit;
    for (int index = 0; index < 2048; ++index) {
        at_limit += astral;
    }
    const std::pair<std::string, bool> cases[] = {
        {"src/main.cpp", true},
        {"README", true},
        {"a/.hidden/b", true},
        {std::string(4096, 'a'), true},
        {at_limit, true},
        {std::string(4097, 'a'), false},
        {at_limit + "a", false},
        {"a//b", false},
        {"/a", false},
        {"a/", false},
        {"a/./b", false},
        {"../a", false},
        {"", false},
        {"a\tb", false},
        {"a\x7F", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(is_git_read_path(path), expected) << path.substr(0, 40);
    }
}

TEST(AppLocalOrigin, MatchesExactlyTheTwoOrigins) {
    EXPECT_TRUE(is_app_local_origin("local://localhost"));
    EXPECT_TRUE(is_app_local_origin("http://local.localhost"));
    // Near misses: a trailing slash, another letter case, an explicit default port, another scheme
    // and the "null" origin all have to fail, so the comparison is of the exact text.
    for (const char* origin : {"local://localhost/", "LOCAL://localhost", "http://local.localhost:80",
                               "https://local.localhost", "http://localhost", "", "null"}) {
        EXPECT_FALSE(is_app_local_origin(origin)) << origin;
    }
}

TEST(RangeHeader, ReadsOneRangeOfBytes) {
    // The largest 64-bit number is still read and the next one is refused instead of wrapping to
    // 0. A suffix of 0 parses, while a span that ends before it starts does not.
    const std::pair<const char*, std::optional<ByteRange>> cases[] = {
        {"bytes=5-", ByteRangeFrom{5}},
        {"bytes=7-7", ByteRangeSpan{7, 7}},
        {"bytes=0-1048575", ByteRangeSpan{0, 1048575}},
        {"bytes=-0", ByteRangeSuffix{0}},
        {"bytes=-500", ByteRangeSuffix{500}},
        {"bytes=18446744073709551615-", ByteRangeFrom{18446744073709551615ULL}},
        {"bytes=18446744073709551616-", std::nullopt},
        {"bytes=9-8", std::nullopt},
        {"bytes=-", std::nullopt},
        {"bytes=1-2,4-5", std::nullopt},
        {"Bytes=1-2", std::nullopt},
        {"bytes= 1-2", std::nullopt},
        {"bytes=+1-2", std::nullopt},
        {"bytes=12", std::nullopt},
        {"items=1-2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [header, expected] : cases) {
        EXPECT_EQ(parse_range_header(header), expected) << header;
    }
}

TEST(RelayClock, ReadsWholeSecondsAndRefusesTimesBeforeTheEpoch) {
    using std::chrono::system_clock;
    // The 999 milliseconds are cut off, not rounded up to the next second.
    EXPECT_EQ(relay_seconds_at(system_clock::time_point{} + std::chrono::milliseconds(1'700'000'000'999)),
              1'700'000'000u);
    // The epoch itself is the lowest time accepted; one second earlier is an error, since the
    // result has no negative values.
    EXPECT_EQ(relay_seconds_at(system_clock::time_point{}), 0u);
    EXPECT_EQ(relay_seconds_at(system_clock::time_point{} - std::chrono::seconds(1)).error(),
              "System clock is unavailable");
    EXPECT_GT(relay_now().value(), 1'700'000'000u);
}

TEST(DirectorySize, CountsFilesAndLinksButNeverFollowsLinks) {
    testing::TemporaryFolder folder;
    const auto root = folder.path();
    std::filesystem::create_directories(root / "big" / "inner");
    // The temporary stream closes at the end of the statement, so the bytes are written before any
    // size is measured.
    std::ofstream(root / "big" / "inner" / "data") << std::string(10000, 'x');
    std::ofstream(root / "small") << std::string(10, 'x');
    std::filesystem::create_directory(root / "measured");
    std::ofstream(root / "measured" / "file") << std::string(3, 'x');
    // Kept as text because a link counts with the length of its target path, which the expectation
    // below needs.
    const std::string target = (root / "big").string();
    std::filesystem::create_directory_symlink(target, root / "measured" / "link");

    EXPECT_EQ(directory_tree_size(root / "big"), 10000u);
    // Three bytes of file plus the link's own size; following the link would add the 10000 bytes
    // under `big`.
    EXPECT_EQ(directory_tree_size(root / "measured"), 3u + target.size());
    EXPECT_EQ(directory_tree_size(root / "missing"), 0u);
    // An entry that could not be read leaves the running total as it was, so one failure does not
    // lose the sum; a readable one adds its size, 1 + 10 = 11.
    EXPECT_EQ(sum_directory_entry(42, std::unexpected(std::make_error_code(std::errc::permission_denied))),
              42u);
    EXPECT_EQ(sum_directory_entry(1, std::filesystem::directory_entry(root / "small")), 11u);
}

TEST(HostAddresses, ResolvesLoopbackNamesWithThePort) {
    boost::asio::io_context context;
    // The outer optional tells a lookup that never finished from one that finished with an error.
    std::optional<std::expected<SocketAddresses, boost::system::error_code>> numeric;
    std::optional<std::expected<SocketAddresses, boost::system::error_code>> named;
    // `detached` drops an exception that ends the coroutine, so such a failure shows only as an
    // optional still empty after the run.
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> {
            numeric = co_await lookup_host_addresses("127.0.0.1", 8443);
            named = co_await lookup_host_addresses("localhost", 443);
        },
        boost::asio::detached);
    // Returns when no work is left, so both results are settled before they are read, and the
    // locals captured by reference outlive the coroutine.
    context.run();
    ASSERT_TRUE(numeric.has_value() && numeric->has_value());
    ASSERT_EQ((*numeric)->size(), 1u);
    EXPECT_EQ((*numeric)->front().address().to_string(), "127.0.0.1");
    EXPECT_EQ((*numeric)->front().port(), 8443);
    ASSERT_TRUE(named.has_value() && named->has_value());
    ASSERT_FALSE((*named)->empty());
    // The name may resolve to IPv4, IPv6 or both, so every address is checked and their number is
    // left open.
    for (const auto& address : **named) {
        EXPECT_TRUE(address.address().is_loopback());
        EXPECT_EQ(address.port(), 443);
    }
}

}  // namespace
}  // namespace zuvo::app::relay
