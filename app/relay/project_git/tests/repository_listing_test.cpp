/*
 * Feeds hand-written git output to the three parsers and compares what they keep with what they
 * drop. Tree entries and commit fields end in NUL bytes, so those inputs are string literals with
 * the s suffix, which keeps embedded NULs. The remote listing is judged by its object ids alone.
 */
#include "app/relay/project_git/repository_listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvo::app::relay::project_git {
namespace {

using namespace std::string_literals;

TEST(TreeListing, KeepsBlobsAndLinksAndSkipsTreesSubmodulesAndMalformedPieces) {
    // Only the first tab ends the fields, so a later one belongs to the path. The last entry
    // separates its fields with a multi-byte space, and its literal is split there because a hex
    // escape would otherwise swallow the b of "blob".
    const std::string listing =
        "100644 blob 3b18e512dba79e4c8300dd08aeb37f8e728b8dad      12\tREADME.md\0"s
        "120000 blob 1111111111111111111111111111111111111111       9\tlink\0"s
        "160000 commit 2222222222222222222222222222222222222222       -\tsub\0"s
        "040000 tree 3333333333333333333333333333333333333333       -\tdocs\0"s
        "100644 blob 4444444444444444444444444444444444444444       3\ttab\tin name\0"s
        "100644 blob 5555555555555555555555555555555555555555\tno size\0"s
        "100644 blob zz       3\tnot hex\0"s
        "100644 blob 6666666666666666666666666666666666666666       x\tbad size\0"s
        "100644 blob 7777777777777777777777777777777777777777 no tab\0"s
        "100644\xe2\x80\x83"
        "blob 8888888888888888888888888888888888888888 18446744073709551615\twide space\0"s;
    const std::vector<TreeEntry> expected = {
        {"3b18e512dba79e4c8300dd08aeb37f8e728b8dad", "README.md", 12},
        {"1111111111111111111111111111111111111111", "link", 9},
        {"4444444444444444444444444444444444444444", "tab\tin name", 3},
        {"8888888888888888888888888888888888888888", "wide space", 18'446'744'073'709'551'615u},
    };
    EXPECT_EQ(parse_tree_listing(listing), expected);
    // One above the largest 64-bit size, which the last entry of the listing above still holds.
    EXPECT_EQ(parse_tree_entry("100644 blob ab 18446744073709551616\toverflow"), std::nullopt);
}

TEST(CommitLog, TakesFourPiecesPerCommitAndReadsDatesStrictly) {
    // The first literal is split after a NUL because "\0" followed by "17" would be read as a
    // single octal escape. From the second commit on, a newline precedes the hash and must not
    // become part of it. The last two pieces are short of four and give no commit.
    const std::string log =
        "aaaa\0Ann\0"
        "1700000000\0first\0"s
        "\nbbbb\0Bob\0\0second\0"s
        "\ncccc\0Cy\0+7\0third\0"s
        "\ndddd\0Di\0-7\0fourth\0"s
        "\neeee\0Ed\0"
        "99999999999999999999\0fifth\0"s
        "\nffff\0left over"s;
    // A bad date does not drop its commit: the empty, negative and overflowing dates become 0,
    // while "+7" is read as 7.
    const std::vector<CommitSummary> expected = {
        {"aaaa", "Ann", 1'700'000'000, "first"},
        {"bbbb", "Bob", 0, "second"},
        {"cccc", "Cy", 7, "third"},
        {"dddd", "Di", 0, "fourth"},
        {"eeee", "Ed", 0, "fifth"},
    };
    EXPECT_EQ(parse_commit_log(log), expected);
    EXPECT_TRUE(parse_commit_log("").empty());
}

TEST(RemoteFormat, SeesSha256OnlyInAWholeFirstFieldOf64HexDigits) {
    const std::string sha1 = "3b18e512dba79e4c8300dd08aeb37f8e728b8dad";
    const std::string sha256(64, 'A');
    struct Case {
        std::string listing;
        bool sha256;
    };
    // The "ref:" line must not decide the answer. A carriage return or the end of the text may
    // follow the id, but a 65th digit, a space or a "g" within the 64 characters spoils it.
    const std::vector<Case> cases = {
        {"ref: refs/heads/main\tHEAD\n" + sha1 + "\tHEAD\n", false},
        {"ref: refs/heads/main\tHEAD\n" + sha256 + "\tHEAD\n", true},
        {sha256 + "\r\n", true},
        {sha256, true},
        {sha256 + "0\tHEAD\n", false},
        {sha256 + " HEAD\n", false},
        {std::string(63, 'a') + "g\tHEAD\n", false},
        {"", false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(lists_sha256_ids(each.listing), each.sha256) << each.listing;
    }
}

}  // namespace
}  // namespace zuvo::app::relay::project_git
