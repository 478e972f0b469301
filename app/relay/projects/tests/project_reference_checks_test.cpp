/*
 * Feeds hand-built coordinates, tag lists and event templates to the project reference checks and
 * compares the verdicts. Refused cases sit beside an accepted one that differs in little, so a
 * failure points at the rule that moved. The thread and coordinate tests run from tables, and the
 * label of a failing row is printed with it.
 */
#include "app/relay/projects/project_reference_checks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/relay/client/tags/tag_value_forms.hpp"
#include "testing/event_builders.hpp"

namespace zuvo::app::relay::projects {
namespace {

using zuvo::testing::hex64;

const std::string key = hex64('c');

TEST(ProjectReferenceChecks, RepositoryCoordinates) {
    EXPECT_TRUE(is_repository_coordinate("30617:" + key + ":tools"));
    // The name is whatever follows the second colon, so it may hold a colon itself: "tools:v2" is
    // one name. An empty name or a missing second colon is refused.
    EXPECT_TRUE(is_repository_coordinate("30617:" + key + ":tools:v2"));
    EXPECT_FALSE(is_repository_coordinate("30617:" + key + ":"));
    EXPECT_FALSE(is_repository_coordinate("30617:" + key));
    EXPECT_FALSE(is_repository_coordinate("30621:" + key + ":tools"));
}

TEST(ProjectReferenceChecks, SplitsAndCountsTagsByTheirWholeName) {
    const std::vector<Tag> tags = {{"e", "1"}, {"a", "x"}, {"ee", "2"}, {"e", "3"}, {"A", "y"}};
    const SplitTags split = split_event_tags(tags);
    // The expected values are addresses of elements of `tags`, so the split points into the
    // caller's vector, which must outlive it, and keeps the input order. "ee" and "A" land among
    // the others: neither a shared prefix nor a change of case makes a match.
    EXPECT_EQ(split.event_tags, (std::vector<const Tag*>{&tags[0], &tags[3]}));
    EXPECT_EQ(split.others, (std::vector<const Tag*>{&tags[1], &tags[2], &tags[4]}));
    EXPECT_EQ(count_tags_named(tags, "e"), 2u);
    EXPECT_EQ(count_tags_named(tags, "a"), 1u);
    EXPECT_EQ(count_tags_named(tags, "b"), 0u);
}

TEST(ProjectReferenceChecks, ThreadTagSets) {
    constexpr std::array<std::string_view, 4> allowed = {"a", "p", "t", "prior"};
    const Tag root = {"e", hex64('e'), "", "root"};
    const Tag repository = {"a", "30617:" + key + ":tools"};
    const auto further = [](std::size_t count) {
        std::vector<Tag> tags;
        for (std::size_t index = 0; index < count; ++index) {
            tags.push_back({"t", "x"});
        }
        return tags;
    };
    // Takes the list by value, so the root goes into a copy. The cases that do without this helper
    // test the root tag itself.
    const auto with_root = [&](std::vector<Tag> tags) {
        tags.insert(tags.begin(), root);
        return tags;
    };
    struct Case {
        const char* label;
        std::vector<Tag> tags;
        bool accepted;
    };
    // The count limit leaves the root out: 128 further tags make a list of 129 and pass, 129 make
    // a list of 130 and fail. The value limit is inclusive too, at 2,048 bytes.
    const std::vector<Case> cases = {
        {"a root and a repository", with_root({repository, {"p", key}, {"prior", key}}), true},
        {"a relay hint", {{"e", hex64('e'), "wss://x", "root"}}, false},
        {"the marker reply", {{"e", hex64('e'), "", "reply"}}, false},
        {"an id of 63 characters", {{"e", std::string(63, 'e'), "", "root"}}, false},
        {"two e tags", {root, root}, false},
        {"no e tag", {repository}, false},
        {"128 further tags", with_root(further(128)), true},
        {"129 further tags", with_root(further(129)), false},
        {"a value of 2049 bytes", with_root({{"t", std::string(2049, 'v')}}), false},
        {"a value of 2048 bytes", with_root({{"t", std::string(2048, 'v')}}), true},
        {"two repositories", with_root({repository, repository}), false},
        {"an upper-case p", with_root({{"p", hex64('C')}}), false},
        {"an upper-case prior", with_root({{"prior", hex64('C')}}), false},
        {"a name not allowed", with_root({{"subject", "x"}}), false},
        {"a further tag of three strings", with_root({{"t", "x", "y"}}), false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(validate_project_thread_tags(entry.tags, allowed), entry.accepted) << entry.label;
    }
}

TEST(ProjectReferenceChecks, ProjectCoordinateTags) {
    const std::string address = "30621:" + key + ":plans";
    struct Case {
        const char* label;
        crypto::EventTemplate event;
        bool accepted;
    };
    // The templates give created_at, kind, tags and content in that order. Exactly two tags pass,
    // `a` before `k`, with empty content, and both the address and the `k` value must say 30621.
    const std::vector<Case> cases = {
        {"a project reference", {0, 5, {{"a", address}, {"k", "30621"}}, ""}, true},
        {"with content", {0, 5, {{"a", address}, {"k", "30621"}}, "why"}, false},
        {"the k tag first", {0, 5, {{"k", "30621"}, {"a", address}}, ""}, false},
        {"a third tag", {0, 5, {{"a", address}, {"k", "30621"}, {"client-id", "x"}}, ""}, false},
        {"k 30617", {0, 5, {{"a", address}, {"k", "30617"}}, ""}, false},
        {"a repository address", {0, 5, {{"a", "30617:" + key + ":plans"}, {"k", "30621"}}, ""}, false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(is_project_coordinate_tags(entry.event), entry.accepted) << entry.label;
    }
}

}  // namespace
}  // namespace zuvo::app::relay::projects
