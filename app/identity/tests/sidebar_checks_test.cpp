/*
 * Tests the small predicates that sidebar data must pass: known preference keys, text lengths, and
 * the contents of JSON objects. Mind which way each one answers. The key check,
 * sidebar_text_within_256 and channel_kit_map_check return true for good input, while
 * sidebar_text_over_128 and the list, item, assignment and order checks return true when something
 * is wrong.
 */
#include "app/identity/sidebar_checks.hpp"

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace zuvo::app::identity {
namespace {

nlohmann::json parsed(std::string_view text) {
    return json::parse(text).value();
}

// The match is exact: a capital, a trailing space or a shortened key is refused.
TEST(SidebarChecks, PreferenceKeys) {
    for (const char* key : {"main-agent", "channel-sort", "channel-stars", "channel-mutes", "channel-filter",
                            "channel-sections"}) {
        EXPECT_TRUE(sidebar_preference_key(key));
    }
    for (const char* other : {"", "Channel-sort", "channel-sort ", "channel"}) {
        EXPECT_FALSE(sidebar_preference_key(other));
    }
}

TEST(SidebarChecks, TextLimitsCountUtf16Units) {
    // 64 characters of two UTF-16 units each make exactly 128 units, although the string has 256
    // bytes.
    const std::string astral_128 = [] {
        std::string text;
        for (int index = 0; index < 64; ++index) {
            text += "\xf0\x9f\x98\x80";
        }
        return text;
    }();
    EXPECT_TRUE(sidebar_text_within_256(std::string(256, 'a')));
    EXPECT_FALSE(sidebar_text_within_256(std::string(257, 'a')));
    // Blank text fails even though it is short, and so does a value that isn't a string.
    EXPECT_FALSE(sidebar_text_within_256("  "));
    EXPECT_FALSE(sidebar_text_within_256(5));

    EXPECT_FALSE(sidebar_text_over_128(astral_128));
    EXPECT_TRUE(sidebar_text_over_128(astral_128 + "a"));
    // U+3000, the ideographic space, counts as blank. This check answers true for blank text and
    // for null as well as for text that is too long.
    EXPECT_TRUE(sidebar_text_over_128("\u3000"));
    EXPECT_TRUE(sidebar_text_over_128(nullptr));
}

TEST(SidebarChecks, ObjectChecksAnswerTrueWhenAMemberFails) {
    const std::string long_name(265, 'n');
    // Item values are whole days in seconds, from 86400 (1 day) to 31536000 (365 days). So 86401
    // fails as no multiple of 86400, 31622400 fails as 366 days, and 86400.0 fails because JSON
    // parses it as a floating-point number.
    const struct {
        const char* name;
        bool (*check)(const nlohmann::json&);
        nlohmann::json object;
        bool fails;
    } cases[] = {
        {"list ok", sidebar_list_checks, parsed(R"({"a":"x","b":"y"})"), false},
        {"list blank name", sidebar_list_checks, parsed(R"({" ":"x"})"), true},
        {"list number", sidebar_list_checks, parsed(R"({"a":1})"), true},
        {"list long value", sidebar_list_checks, nlohmann::json{{"a", std::string(257, 'v')}}, true},
        {"items bounds", sidebar_item_checks, parsed(R"({"a":86400,"b":31536000})"), false},
        {"items zero", sidebar_item_checks, parsed(R"({"a":0})"), true},
        {"items not whole days", sidebar_item_checks, parsed(R"({"a":86401})"), true},
        {"items 366 days", sidebar_item_checks, parsed(R"({"a":31622400})"), true},
        {"items fraction", sidebar_item_checks, parsed(R"({"a":86400.0})"), true},
        {"items negative", sidebar_item_checks, parsed(R"({"a":-86400})"), true},
        {"items long name", sidebar_item_checks, nlohmann::json{{long_name, 86400}}, true},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.check(entry.object), entry.fails) << entry.name;
    }
}

TEST(SidebarChecks, AssignmentsAndOrder) {
    // For "channel-sort" any string will do, even under an empty name; "channel-filter" takes only
    // "unreads", "active" and "all".
    EXPECT_FALSE(sidebar_assignment_checks(parsed(R"({"":"anything"})"), "channel-sort"));
    EXPECT_FALSE(
        sidebar_assignment_checks(parsed(R"({"a":"unreads","b":"active","c":"all"})"), "channel-filter"));
    EXPECT_TRUE(sidebar_assignment_checks(parsed(R"({"a":"recent"})"), "channel-filter"));
    EXPECT_TRUE(sidebar_assignment_checks(parsed(R"({"a":1})"), "channel-sort"));
    EXPECT_TRUE(sidebar_assignment_checks(nlohmann::json{{std::string(265, 'n'), "x"}}, "channel-sort"));

    const auto payload = parsed(R"({"a":1,"b":[1,{"c":"d"}],"extra":true})");
    // Each member of the first object must occur in the payload with an equal value, nested values
    // included, while extra payload members don't matter.
    EXPECT_FALSE(sidebar_order_checks(parsed(R"({"a":1,"b":[1,{"c":"d"}]})"), payload));
    // 1.0 does not match 1 here, although a plain nlohmann comparison would call them equal.
    EXPECT_TRUE(sidebar_order_checks(parsed(R"({"a":1.0})"), payload));
    EXPECT_TRUE(sidebar_order_checks(parsed(R"({"b":[1,{"c":"e"}]})"), payload));
    // A null member is not the same as a missing one.
    EXPECT_TRUE(sidebar_order_checks(parsed(R"({"missing":null})"), payload));
}

// Keys must be UUIDs in lower case, and each value must name a group from the given set. An empty
// map passes even with no groups.
TEST(SidebarChecks, ChannelKitMaps) {
    const std::set<std::string> groups = {"g1", "g2"};
    EXPECT_TRUE(channel_kit_map_check(nlohmann::json::object(), {}));
    EXPECT_TRUE(channel_kit_map_check(parsed(R"({"0f8fad5b-d9cb-469f-a165-70867728950e":"g1"})"), groups));
    EXPECT_FALSE(channel_kit_map_check(parsed(R"({"0F8FAD5B-D9CB-469F-A165-70867728950E":"g1"})"), groups));
    EXPECT_FALSE(channel_kit_map_check(parsed(R"({"0f8fad5b-d9cb-469f-a165-70867728950e":"g3"})"), groups));
    EXPECT_FALSE(channel_kit_map_check(parsed(R"({"0f8fad5b-d9cb-469f-a165-70867728950e":"g1"})"), {}));
    EXPECT_FALSE(channel_kit_map_check(parsed(R"({"zf8fad5b-d9cb-469f-a165-70867728950e":"g1"})"), groups));
}

}  // namespace
}  // namespace zuvo::app::identity
