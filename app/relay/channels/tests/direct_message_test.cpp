#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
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
        if (!checked) {
            EXPECT_EQ(checked.error(), "Choose between one and eight other people.") << entry.label;
        }
    }
}

TEST(DirectMessageAnswer, BodiesThatAreNotTheRelaysAcceptance) {
    const std::string id = hex64('e');
    const std::string not_opened = "The direct message could not be opened. Try again.";
    const std::string invalid = "The relay returned an invalid direct message.";
    const std::string channel = zuvo::testing::uuid_of('7');
    const auto answer = [&](const std::string& message) {
        return nlohmann::json{{"event_id", id}, {"accepted", true}, {"message", message}}.dump();
    };
    struct Case {
        const char* label;
        std::string body;
        std::expected<std::string, std::string> channel_id;
    };
    const std::vector<Case> cases = {
        {"an acceptance", answer("response:{\"channel_id\":\"" + channel + "\"}"), channel},
        {"not JSON", "accepted", std::unexpected(not_opened)},
        {"an array", "[]", std::unexpected(not_opened)},
        {"no message", nlohmann::json{{"event_id", id}, {"accepted", true}}.dump(),
         std::unexpected(not_opened)},
        {"a message that is no text",
         nlohmann::json{{"event_id", id}, {"accepted", true}, {"message", 5}}.dump(),
         std::unexpected(not_opened)},
        {"accepted false",
         nlohmann::json{{"event_id", id}, {"accepted", false}, {"message", "response:{}"}}.dump(),
         std::unexpected(not_opened)},
        {"the prefix alone", answer("response:"), std::unexpected(invalid)},
        {"no channel id", answer("response:{}"), std::unexpected(invalid)},
        {"a channel id that is a number", answer("response:{\"channel_id\":7}"), std::unexpected(invalid)},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(read_direct_message_answer(200, entry.body, id), entry.channel_id) << entry.label;
    }
}

}  // namespace
}  // namespace zuvo::app::relay::channels
