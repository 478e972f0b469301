/*
 * Checks whom a direct message may be addressed to: one to eight distinct, well-formed lower-case
 * keys, none of them the person's own. Each row of one table goes through
 * check_direct_message_people, and every refusal must carry the same text whatever its cause.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/relay/channels/direct_message.hpp"
#include "testing/event_builders.hpp"

namespace zuvo::app::relay::channels {
namespace {

using zuvo::testing::hex64;

TEST(DirectMessagePeople, OneToEightOtherDistinctKeys) {
    const std::string own = hex64('0');
    const std::vector<std::string> eight = {hex64('1'), hex64('2'), hex64('3'), hex64('4'),
                                            hex64('5'), hex64('6'), hex64('7'), hex64('8')};
    std::vector<std::string> nine = eight;
    // The ninth key is valid and distinct, so only the count can refuse this list.
    nine.push_back(hex64('9'));
    struct Case {
        const char* label;
        std::vector<std::string> people;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"one", {hex64('1')}, true},
        {"eight", eight, true},
        {"nine", nine, false},
        {"none", {}, false},
        {"a repeated key", {hex64('1'), hex64('2'), hex64('1')}, false},
        {"an upper-case key", {hex64('A')}, false},
        {"a key of 63 characters", {std::string(63, '1')}, false},
        {"the person's own key", {hex64('1'), own}, false},
    };
    for (const Case& entry : cases) {
        const auto checked = check_direct_message_people(entry.people, own);
        EXPECT_EQ(checked.has_value(), entry.accepted) << entry.label;
        // The error may be read only when there is no value, so accepted rows skip this step.
        if (!checked) {
            EXPECT_EQ(checked.error(), "Choose between one and eight other people.") << entry.label;
        }
    }
}

}  // namespace
}  // namespace zuvo::app::relay::channels
