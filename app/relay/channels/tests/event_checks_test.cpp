/*
 * Exercises two event checks and the address tag lookup by calling them directly with kinds,
 * contents and tag lists. Each of the two tests walks a table that sets accepted events beside
 * refused ones, and a failing row is named by its zero-based index. The constants at the top are
 * well formed except the one with a capital, so a refused row fails through what it adds, drops,
 * reorders or misspells.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/relay/channels/event_checks.hpp"
#include "app/relay/client/tags/event_tag_predicates.hpp"

namespace zuvo::app::relay::channels {
namespace {

using Tags = std::vector<Tag>;

const std::string key(64, 'a');
// Still 64 characters long, so a refusal can only come from the capital letter and not from the
// length.
const std::string key_with_capital = std::string(63, 'a') + 'A';
const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(EventChecks, MemberChanges) {
    struct Case {
        std::uint16_t kind;
        const char* content;
        Tags tags;
        bool expected;
    };
    // Order and role belong to the kind: 9031 takes p alone, 9030 needs p and then the role
    // member, and 9032 accepts admin but not owner.
    const Case cases[] = {
        {9031, "", {{"p", key}}, true},
        {9030, "", {{"p", key}, {"role", "member"}}, true},
        {9032, "", {{"p", key}, {"role", "admin"}}, true},
        {9031, "", {{"p", key_with_capital}}, false},
        {9031, "x", {{"p", key}}, false},
        {9031, "", {{"p", key}, {"role", "member"}}, false},
        {9030, "", {{"p", key}}, false},
        {9030, "", {{"role", "member"}, {"p", key}}, false},
        {9032, "", {{"p", key}, {"role", "owner"}}, false},
        {9033, "", {{"p", key}}, false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(check_p_tag_event(test.kind, test.content, test.tags), test.expected)
            << "case " << (&test - cases);
    }
}

TEST(EventChecks, WorkflowCommands) {
    const std::string address = "30620:" + key + ":" + uuid;
    // Only the first group of the uuid is in capitals; that is enough for the address to be
    // refused.
    const std::string upper_uuid_address = "30620:" + key + ":0F8FAD5B-d9cb-469f-a165-70867728950e";
    struct Case {
        std::uint16_t kind;
        std::string content;
        Tags tags;
        bool passes;
    };
    // In these rows expected-revision goes with kind 30620 and client-id with 46020, while kind 5
    // names its target by an a address without a d tag.
    const Case cases[] = {
        {46020, "", {{"h", uuid}, {"d", uuid}, {"client-id", "c1"}}, true},
        {46020, "x", {{"h", uuid}, {"d", uuid}, {"client-id", "c1"}}, false},
        {30620, "{\"steps\":[]}", {{"h", uuid}, {"d", uuid}, {"expected-revision", key}}, true},
        {30620, std::string(24001, 'x'), {{"h", uuid}, {"d", uuid}}, false},
        {30620, "", {{"h", uuid}, {"d", uuid}, {"expected-revision", key_with_capital}}, false},
        {46020, "", {{"h", uuid}, {"d", uuid}, {"expected-revision", key}}, false},
        {46020, "", {{"h", uuid}, {"d", uuid}, {"client-id", "c1"}, {"client-id", "c2"}}, false},
        {46020, "", {{"h", uuid}, {"d", uuid}, {"a", address}}, false},
        {46020, "", {{"h", uuid}, {"d", uuid}, {"x", "y"}}, false},
        {46020, "", {{"h", uuid}, {"d", uuid, "extra"}}, false},
        {46020, "", {{"d", uuid}}, false},
        {46020, "", {{"h", uuid}, {"h", uuid}, {"d", uuid}}, false},
        {46020, "", {{"h", "not-a-uuid"}, {"d", uuid}}, false},
        {46020, "", {{"h", uuid}, {"d", "not-a-uuid"}}, false},
        {46020, "", {}, false},
        {5, "", {{"h", uuid}, {"a", address}}, true},
        {5, "", {{"h", uuid}, {"a", upper_uuid_address}}, false},
        {5, "", {{"h", uuid}, {"a", address}, {"d", uuid}}, false},
        {5, "", {{"h", uuid}, {"d", uuid}}, false},
        {5, "", {{"h", uuid}, {"a", "30617:" + key + ":" + uuid}}, false},
        {46020, "", {{"h", uuid}, {"d", uuid}, {"client-id", std::string(257, 'c')}}, false},
    };
    for (const Case& test : cases) {
        const auto result = check_workflow_command_event(test.kind, test.content, test.tags);
        EXPECT_EQ(result.has_value(), test.passes) << "case " << (&test - cases);
        if (!result) {
            EXPECT_EQ(result.error(), "Malformed workflow command");
        }
    }
    Tags nine = {{"h", uuid}, {"d", uuid}};
    for (int index = 0; index < 7; ++index) {
        nine.push_back({"client-id", "c"});
    }
    EXPECT_FALSE(check_workflow_command_event(46020, "", nine).has_value());
    // The same tags give different answers: with d as the address, expected-revision is accepted
    // for 30620 but conflicts for 46020. The name dd shows that the address name must match whole.
    const Tags addressed = {{"h", uuid}, {"d", uuid}, {"expected-revision", key}};
    EXPECT_TRUE(find_conflicting_address_tag(addressed, "a", 30620));
    EXPECT_FALSE(find_conflicting_address_tag(addressed, "d", 30620));
    EXPECT_TRUE(find_conflicting_address_tag(addressed, "d", 46020));
    EXPECT_TRUE(find_conflicting_address_tag(addressed, "dd", 30620));
}
}  // namespace
}  // namespace zuvo::app::relay::channels
