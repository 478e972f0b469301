/*
 * Tests the three steps of opening a direct message: checking the people, building the request and
 * reading the relay's answer. The first two tests call the checking and reading functions directly
 * with tables of inputs. The last one signs real requests and posts them to a community test relay
 * over HTTP, then reads the answers with the same function the core uses. It also queries the
 * relay to see that the channel it reported exists.
 */
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "app/relay/channels/direct_message.hpp"

#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "platform/system_random_source.hpp"
#include "testing/event_builders.hpp"
#include "testing/http_exchange.hpp"
#include "testing/relay/community_relay_peer.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::app::relay::channels {
namespace {

using nlohmann::json;
using zuvo::testing::hex64;

TEST(DirectMessagePeople, OneToEightOtherDistinctKeys) {
    const std::string own = hex64('0');
    const std::vector<std::string> eight = {hex64('1'), hex64('2'), hex64('3'), hex64('4'),
                                            hex64('5'), hex64('6'), hex64('7'), hex64('8')};
    std::vector<std::string> nine = eight;
    // The nine keys are all valid and distinct, and none is the person's own, so this list fails
    // by its length alone.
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
        // The person's key is passed separately because the list alone cannot show that someone
        // has named themselves.
        const auto checked = check_direct_message_people(entry.people, own);
        EXPECT_EQ(checked.has_value(), entry.accepted) << entry.label;
        if (!checked) {
            EXPECT_EQ(checked.error(), "Choose between one and eight other people.") << entry.label;
        }
    }
}

// The status is 200 and the expected id is the same in every row, so the outcome depends on the
// body alone.
TEST(DirectMessageAnswer, BodiesThatAreNotTheRelaysAcceptance) {
    const std::string id = hex64('e');
    const std::string not_opened = "The direct message could not be opened. Try again.";
    const std::string invalid = "The relay returned an invalid direct message.";
    const std::string channel = zuvo::testing::uuid_of('7');
    // Wraps a message in an otherwise perfect acceptance, so rows that use it test only what the
    // message says.
    const auto answer = [&](const std::string& message) {
        return nlohmann::json{{"event_id", id}, {"accepted", true}, {"message", message}}.dump();
    };
    struct Case {
        const char* label;
        std::string body;
        std::expected<std::string, std::string> channel_id;
    };
    // The prefix "response:" divides the two errors. Up to it, a body that is not an object, lacks
    // a message or says accepted false counts as not opened. After it, the rest must be an object
    // with a channel id as text: "response:" alone leaves nothing to parse and is invalid.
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

// The community test relay of the demo and the window tests opens direct messages the way the
// core reads a community relay's answer.
TEST(DirectMessageRelay, CreatesTheChannelAndAnswersItsIdTheSameForTheSamePeople) {
    auto relay = testing::TestRelay::start();
    ASSERT_TRUE(relay) << relay.error();
    auto community = testing::CommunityRelayPeer::attach(**relay, {"Demo", "A demo"});
    ASSERT_TRUE(community) << community.error();
    // The secret is 63 zeros and a 7, that is, the number 7 as a 32-byte key; the other person's
    // is 8. Fixed keys give the same people on every run.
    const SecretBytes person = testing::secret_from_hex(std::string(63, '0') + "7");
    const std::string person_key = *crypto::public_key_hex(person.bytes());
    const std::string other =
        *crypto::public_key_hex(testing::secret_from_hex(std::string(63, '0') + "8").bytes());

    platform::net::HttpClientOptions options;
    // The relay presents a certificate from its own authority, which the client has to be told to
    // accept or the connection would fail.
    options.additional_certificate_authority_pem = (*relay)->certificate_authority_pem();
    const auto client = *platform::net::HttpClient::create(options);
    // Signs, sends and reads one request. It leaves out check_direct_message_people, so that the
    // last case below can put a list before the relay which the core would refuse itself.
    const auto open = [&](std::vector<std::string> people, std::string client_id) {
        platform::SystemRandomSource random;
        const auto signed_request = crypto::sign_event(
            person.bytes(), direct_message_request(people, std::move(client_id), testing::sample_created_at),
            1 << 16, random);
        const json request = crypto::signed_event_json(*signed_request);
        const std::string answer =
            testing::status_and_body(*client, {"POST", (*relay)->url("/events"), {}, request.dump()});
        // The exchange comes back as one string, three status digits, one separator and then the
        // body, which is why the parts are cut at 3 and 4. The id of the request just sent ties
        // the answer to it.
        return read_direct_message_answer(static_cast<std::uint16_t>(std::stoi(answer.substr(0, 3))),
                                          answer.substr(4), request["id"].get<std::string>());
    };

    const auto channel = open({other}, testing::uuid_of('a'));
    ASSERT_TRUE(channel) << channel.error();
    // The channel is looked up by the returned id in its "d" tag, and the event found must be
    // written by the relay's key and not by the person's.
    const auto described = (*relay)->query({{{"kinds", {39000}}, {"#d", {*channel}}}});
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0]["pubkey"], (*community)->relay_key());
    const json tags = described[0]["tags"];
    EXPECT_NE(std::ranges::find(tags, json::array({"t", "dm"})), tags.end());
    // The request names only the other person, so the relay must have added the author as a member
    // from the event's key.
    for (const std::string& member : {person_key, other}) {
        EXPECT_NE(std::ranges::find(tags, json::array({"p", member})), tags.end()) << member;
    }
    EXPECT_EQ((*relay)->query({{{"kinds", {39002}}, {"#d", {*channel}}}}).size(), 1u);

    // The client id differs from the first request, yet the channel is the same: the relay tells
    // conversations apart by their people, not by the request.
    EXPECT_EQ(open({other}, testing::uuid_of('b')), channel) << "the same people asking again";
    // With only the author named, the relay has nobody else to open a channel with and does not
    // accept, which reads as not opened and not as an invalid answer.
    const auto own = open({person_key}, testing::uuid_of('c'));
    EXPECT_EQ(own, std::unexpected(std::string(direct_message_not_opened_error))) << "nobody else named";
}

}  // namespace
}  // namespace zuvo::app::relay::channels
