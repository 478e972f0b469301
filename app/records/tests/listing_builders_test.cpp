/*
 * Checks the JSON built for commit lists, file trees and membership queries: how date texts become
 * numbers, and that the output keeps the order of the input.
 */
#include "app/records/listing_builders.hpp"

#include <gtest/gtest.h>

#include "core/json/writer.hpp"

namespace zuvo::app::records {
namespace {

// A single leading plus is accepted, but a sign alone, a minus, a space or a stray letter gives 0.
// The largest 64-bit value is kept, and one more than that gives 0 instead of wrapping.
TEST(ListingBuilders, CommitDatesReadAsUnsignedDecimalsOrZero) {
    struct Case {
        std::string date;
        std::uint64_t seconds;
    };
    const std::vector<Case> cases{
        {"1700000000", 1700000000},
        {"+1700000000", 1700000000},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", 0},
        {"-5", 0},
        {"", 0},
        {"+", 0},
        {"12a", 0},
        {" 12", 0},
    };
    std::vector<CommitEntry> entries;
    for (const Case& each : cases) {
        // The line break after the hash is there to be trimmed: the entry dumped at the end has
        // plain "abc".
        entries.push_back({"abc\n", "Ann", each.date, "Fix"});
    }
    const nlohmann::json list = commit_entries_to_json(entries);
    // Indexing a const JSON array past its end is unchecked, so the sizes have to match first.
    ASSERT_EQ(list.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(list[index]["date"], cases[index].seconds) << cases[index].date;
    }
    EXPECT_EQ(json::dump(list[0]), R"({"author":"Ann","date":1700000000,"hash":"abc","subject":"Fix"})");
}

TEST(ListingBuilders, TreesAndMembershipFiltersKeepInputOrder) {
    const std::vector<TreeEntry> tree{{"b.txt", "h2", 18446744073709551615u}, {"a", "h1", 0}};
    EXPECT_EQ(
        json::dump(tree_entries_to_json(tree)),
        R"([{"hash":"h2","path":"b.txt","size":18446744073709551615},{"hash":"h1","path":"a","size":0}])");

    // No channels must give no filters at all. Otherwise there is one filter per channel, c2
    // before c1 as given.
    EXPECT_EQ(huddle_membership_filters("k", {}), nlohmann::json::array());
    const std::vector<std::string> channels{"c2", "c1"};
    EXPECT_EQ(json::dump(huddle_membership_filters("k", channels)),
              R"([{"#d":["c2"],"authors":["k"],"consistency":"strong","kinds":[39002],"limit":1},)"
              R"({"#d":["c1"],"authors":["k"],"consistency":"strong","kinds":[39002],"limit":1}])");
}

}  // namespace
}  // namespace zuvo::app::records
