/*
 * Tests the tag predicates, value forms and finders with small hand-written tag lists. Predicates
 * that take only a tag list run from one table; the others, which need collected pointers or more
 * arguments, are called directly. Many cases come in pairs on either side of a limit, so that a
 * rule moved by one fails. The constants below are shared by the tests, and the finder tests
 * compare addresses to show that results point into the input.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/relay/client/tags/event_tag_finders.hpp"
#include "app/relay/client/tags/event_tag_predicates.hpp"
#include "app/relay/client/tags/json_tag_collectors.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "core/text/uuid_text.hpp"

namespace zuvo::app::relay {
namespace {

using Tags = std::vector<Tag>;

const std::string key(64, 'a');
// As long as the valid key, so only the capital letter can make a check fail.
const std::string key_with_capital = std::string(63, 'a') + 'A';
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The extra colons belong to the identifier, which begins after the second colon.
const std::string coordinate = "30617:" + key + ":repo:with:colons";

// The plain function pointer fits only predicates that take nothing but a tag list.
struct PredicateCase {
    const char* name;
    bool (*predicate)(std::span<const Tag>);
    Tags tags;
    bool expected;
};

TEST(EventTagPredicates, JudgeTagListsByTheirRules) {
    const PredicateCase cases[] = {
        {"pubkey refs", tags_all_pubkey_refs, {}, true},
        {"pubkey refs", tags_all_pubkey_refs, {{"p", key}, {"p", key}}, true},
        {"pubkey refs", tags_all_pubkey_refs, {{"p", key_with_capital}}, false},
        {"pubkey refs", tags_all_pubkey_refs, {{"p", key, "relay"}}, false},
        {"pubkey refs", tags_all_pubkey_refs, {{"e", key}}, false},
        {"channel", channel_tags_valid, {{"a", coordinate, "wss://relay.example.com"}, {"name", "x"}}, true},
        {"channel", channel_tags_valid, {{"name", "x", "extra"}}, false},
        {"channel", channel_tags_valid, {{"a", "30617:" + key + ":"}}, false},
        {"channel", channel_tags_valid, {{"d", std::string(1024, 'd')}}, true},
        {"channel", channel_tags_valid, {{"d", std::string(1025, 'd')}}, false},
        {"channel", channel_tags_valid, {{"name", ""}}, false},
        {"channel", channel_tags_valid, {{"name"}}, false},
        {"nonempty", tag_values_nonempty, {{"d", "x"}, {"r", "y", ""}}, true},
        {"nonempty", tag_values_nonempty, {{"d", ""}}, false},
        {"nonempty", tag_values_nonempty, {{"d"}}, false},
        {"project", project_tags_valid, {{"p", key}, {"a", coordinate}, {"t", std::string(64, 't')}}, true},
        {"project",
         project_tags_valid,
         {{"subject",
           [] {
               // 256 copies of a two-byte character make 512 bytes but 256 scalars, exactly the
               // subject limit; a check that counted bytes would refuse them.
               std::string text;
               for (int index = 0; index < 256; ++index) {
                   text += "\xC3\xA9";
               }
               return text;
           }()}},
         true},
        {"project", project_tags_valid, {{"subject", std::string(257, 's')}}, false},
        {"project", project_tags_valid, {{"subject", ""}}, false},
        {"project", project_tags_valid, {{"t", std::string(65, 't')}}, false},
        {"project", project_tags_valid, {{"p", key_with_capital}}, false},
        {"assignment", assignment_tags_valid, {{"t", "assignment"}, {"t", "unassignment"}, {"x", "y"}}, true},
        {"assignment", assignment_tags_valid, {{"t", "Assignment"}}, false},
        {"pubkeys", pubkey_tags_valid, {{"p", key}, {"prior", key}, {"e", "not a key"}}, true},
        {"pubkeys", pubkey_tags_valid, {{"prior", key_with_capital}}, false},
        {"pubkeys", pubkey_tags_valid, {{"p", key_with_capital}}, false},
        {"repeated name", has_repeated_tag_name, {{"a", "1"}, {"b", "2"}}, false},
        {"repeated name", has_repeated_tag_name, {{"a", "1"}, {"b", "2"}, {"a", "3"}}, true},
    };
    for (const PredicateCase& test : cases) {
        // Rows share names, so the index tells which one failed. The subtraction needs the loop
        // variable to be a reference into the array, not a copy.
        EXPECT_EQ(test.predicate(test.tags), test.expected) << test.name << " case " << (&test - cases);
    }
}

TEST(EventTagPredicates, JudgeCollectedTagsAndSingleTags) {
    // Mixes "e" and "k" tags, so each predicate below passes only if the collector has first
    // separated them by name.
    const Tags deletion = {{"e", key}, {"k", "7"}, {"e", std::string(64, 'b')}, {"k", "40002"}, {"k", "9"}};
    EXPECT_TRUE(tag_values_are_hex64(collect_tags_named(deletion, "e")));
    EXPECT_TRUE(kind_tags_allowed(collect_tags_named(deletion, "k")));
    EXPECT_FALSE(has_repeated_tag_value(collect_tags_named(deletion, "e")));
    const Tags repeated = {{"e", key}, {"e", key}};
    EXPECT_TRUE(has_repeated_tag_value(collect_tags_named(repeated, "e")));
    // Near misses of the accepted kinds: a leading zero, a trailing space, a neighbouring number
    // and an empty value.
    for (const char* kind : {"07", "40001", "10000", "", "7 "}) {
        const Tags bad = {{"k", kind}};
        EXPECT_FALSE(kind_tags_allowed(collect_tags_named(bad, "k"))) << kind;
    }
    const Tags bad_key = {{"e", key_with_capital}};
    EXPECT_FALSE(tag_values_are_hex64(collect_tags_named(bad_key, "e")));

    // 63 + 63 + 2 bytes is 128, the longest group value allowed. The "0" added below is a
    // permitted byte, so that case fails on length alone.
    const std::string group_value = std::string(63, 'A') + std::string(63, 'z') + "-_";
    EXPECT_TRUE(is_group_tag({"h", group_value}));
    EXPECT_FALSE(is_group_tag({"h", group_value + "0"}));
    EXPECT_FALSE(is_group_tag({"h", "a.b"}));
    EXPECT_FALSE(is_group_tag({"h", ""}));
    EXPECT_FALSE(is_group_tag({"h", "a", "b"}));

    EXPECT_TRUE(is_event_reference_tag({"e", key, "", "reply"}, "reply"));
    EXPECT_FALSE(is_event_reference_tag({"e", key, "wss://relay.example.com", "reply"}, "reply"));
    EXPECT_FALSE(is_event_reference_tag({"e", key, "", "root"}, "reply"));
    // With three elements there is no marker to read, so even an empty marker must not match.
    EXPECT_FALSE(is_event_reference_tag({"e", key, ""}, ""));

    const Tags channel = {{"h", uuid}, {"t", "news"}, {"p", key}};
    EXPECT_TRUE(any_tag_value_matches(channel, "news"));
    // Only the "h" tag is left in the narrowed span, so the "news" value behind it must not be
    // seen.
    EXPECT_FALSE(any_tag_value_matches(std::span(channel).first(1), "news"));

    const std::string_view names[] = {"d", "name", "zuvo-channel"};
    EXPECT_TRUE(required_tags_once(Tags{{"d", "x"}, {"name", "n"}, {"zuvo-channel", "1"}}, names));
    // A second "name" tag fails just as a missing one does in the next case.
    EXPECT_FALSE(
        required_tags_once(Tags{{"d", "x"}, {"name", "n"}, {"name", "m"}, {"zuvo-channel", "1"}}, names));
    EXPECT_FALSE(required_tags_once(Tags{{"d", "x"}, {"zuvo-channel", "1"}}, names));
    // An empty tag list fails as soon as one name is required, unlike in the predicates that speak
    // of every tag.
    EXPECT_FALSE(required_tags_once(Tags{}, names));
    EXPECT_TRUE(required_tags_once(Tags{}, {}));
}

TEST(EventTagValueForms, SlugsUuidsAndCoordinates) {
    // "dms" and "workflows" only begin with a reserved word, so they stay valid.
    for (const char* slug : {"news", "a.b:c-1", "dms", "workflows", "0"}) {
        EXPECT_TRUE(is_slug_text(slug)) << slug;
    }
    // Each entry breaks one rule: a capital, a reserved word, 65 bytes, no bytes or a space.
    for (const std::string& slug :
         {std::string("News"), std::string("dm"), std::string("workflow"), std::string("forum"),
          std::string(65, 'a'), std::string(""), std::string("a b")}) {
        EXPECT_FALSE(is_slug_text(slug)) << slug;
    }
    EXPECT_TRUE(is_slug_text(std::string(64, 'a')));
    EXPECT_TRUE(text::is_lowercase_uuid(uuid));
    // The three refusals differ from the valid form in one way each: capitals, no hyphens, and a
    // last character that is not a hex digit.
    EXPECT_FALSE(text::is_lowercase_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_FALSE(text::is_lowercase_uuid("0f8fad5bd9cb469fa16570867728950e"));
    EXPECT_FALSE(text::is_lowercase_uuid("0f8fad5b-d9cb-469f-a165-70867728950g"));
    // An identifier of 1024 bytes is the longest allowed; the next case adds one byte.
    EXPECT_TRUE(is_repository_coordinate("30617:" + key + ":" + std::string(1024, 'r')));
    EXPECT_FALSE(is_repository_coordinate("30617:" + key + ":" + std::string(1025, 'r')));
    // Everything but the kind is valid here, so the refusal comes from the kind.
    EXPECT_FALSE(is_repository_coordinate("30618:" + key + ":repo"));
    EXPECT_FALSE(is_repository_coordinate("30617:" + key_with_capital + ":repo"));
}

TEST(EventTagFinders, FindAndCollectByName) {
    // Repeated names show that the first match wins, and the empty tag in the middle shows that a
    // scan passes over it without reading a name.
    const Tags tags = {{"p", key}, {"h", "group"}, {"p", "second", "extra"}, {}, {"h", "other"}};
    ASSERT_NE(find_tag_named(tags, "p"), nullptr);
    EXPECT_EQ(find_tag_named(tags, "p"), &tags[0]);
    EXPECT_EQ(find_group_tag(tags), &tags[1]);
    EXPECT_EQ(find_tag_named(tags, "P"), nullptr);
    EXPECT_EQ(collect_tags_named(tags, "p"), (std::vector<const Tag*>{&tags[0], &tags[2]}));
    EXPECT_TRUE(collect_tags_named(tags, "x").empty());
    EXPECT_EQ(find_tag_value(tags, 1, "h"), "group");
    // The refusals are, in turn, a tag with three elements, a tag with another name and an index
    // past the end.
    EXPECT_EQ(find_tag_value(tags, 2, "p"), std::nullopt);
    EXPECT_EQ(find_tag_value(tags, 1, "p"), std::nullopt);
    EXPECT_EQ(find_tag_value(tags, 9, "h"), std::nullopt);
}

TEST(EventTagFinders, JsonCollectorsPassOverOtherShapes) {
    // Beside the matches stand near misses: a bare string, a "t" tag without a second element, a
    // number in first place, an object and a capital "D".
    const auto tags = nlohmann::json::parse(R"([["d","x"],["d"],"d",["t","read-state","v"],["t","read-state"],
        ["t"],["t","other"],[1,"read-state"],{"d":1},["D","x"]])");
    // The reference reaches into the parsed value itself; a copied array would have other
    // addresses and the comparisons below would fail.
    const auto& array = tags.get_ref<const nlohmann::json::array_t&>();
    EXPECT_EQ(collect_d_tags(array), (std::vector<const nlohmann::json*>{&array[0], &array[1]}));
    EXPECT_EQ(find_read_state_tag(array), (std::vector<const nlohmann::json*>{&array[3], &array[4]}));

    // A "body" of 0 counts, since only null and a missing member are passed over. The map iterates
    // in key order, so "a" comes before "d" in the result.
    const std::map<std::string, nlohmann::json> entries = {
        {"a", {{"body", "text"}}}, {"b", {{"body", nullptr}}}, {"c", {{"other", 1}}}, {"d", {{"body", 0}}}};
    EXPECT_EQ(collect_map_flagged_values(entries),
              (std::vector<const nlohmann::json*>{&entries.at("a"), &entries.at("d")}));
}

}  // namespace
}  // namespace zuvo::app::relay
