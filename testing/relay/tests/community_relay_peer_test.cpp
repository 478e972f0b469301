// The community relay of the demo and the end-to-end tests: its information document, its
// seeded channels and messages as the core and the page read them.
#include <gtest/gtest.h>

#include "core/crypto/keys.hpp"
#include "testing/event_builders.hpp"
#include "testing/http_exchange.hpp"
#include "testing/relay/community_relay_peer.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::testing {
namespace {

using nlohmann::json;

// The test seeds the community first (a channel with one member, that member's profile and one
// message) and then reads it back as an HTTP client would. It goes through the information
// document and join policy, then a query, then a publish and a forged publish. The last check
// looks straight into the relay's store, so it covers seeded and published events together.
TEST(CommunityRelayPeerTest, ServesItsDocumentAndAnswersQueriesAndPublishesFromItsSeeds) {
    auto relay = TestRelay::start();
    ASSERT_TRUE(relay) << relay.error();
    auto community = CommunityRelayPeer::attach(**relay, {"Demo", "A demo"});
    ASSERT_TRUE(community) << community.error();
    const SecretBytes person = secret_from_hex(std::string(63, '0') + "7");
    const std::string person_key = *crypto::public_key_hex(person.bytes());
    const std::string group = uuid_of('c');
    ASSERT_TRUE((*community)->add_channel(group, "general", "talk", {person_key}));
    ASSERT_TRUE((*community)->add_profile(person, "Robin"));
    const auto message = (*community)->add_message(person, group, "hello", sample_created_at + 5);
    ASSERT_TRUE(message) << message.error();

    platform::net::HttpClientOptions options;
    options.additional_certificate_authority_pem = (*relay)->certificate_authority_pem();
    const auto client = *platform::net::HttpClient::create(options);
    const auto exchange = [&](std::string method, std::string target, std::optional<std::string> body) {
        // The answer is three status digits, a space and the body, so "200 {}" splits into "200"
        // and "{}". Parsing throws on a body that is not JSON, so use this helper only for targets
        // that answer with JSON.
        const std::string answer =
            status_and_body(*client, {std::move(method), (*relay)->url(target), {}, std::move(body)});
        return std::pair{answer.substr(0, 3), json::parse(answer.substr(4))};
    };

    const auto [document_status, document] = exchange("GET", "/", std::nullopt);
    EXPECT_EQ(document_status, "200");
    EXPECT_EQ(document["self"], (*community)->relay_key());
    EXPECT_NE(std::find(document["supported_nips"].begin(), document["supported_nips"].end(), 29),
              document["supported_nips"].end());
    EXPECT_EQ(exchange("GET", "/api/join-policy", std::nullopt).second, json({{"policy", "open"}}));

    const auto [query_status, lists] =
        exchange("POST", "/query", json::array({{{"kinds", {39002}}, {"#d", {group}}}}).dump());
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]["pubkey"], (*community)->relay_key());
    // The outer json::array keeps this a list of tags; a plain braced list of pairs that start
    // with strings would become an object.
    EXPECT_EQ(lists[0]["tags"], json::array({{"d", group}, {"p", person_key}}));

    // Four seconds later than the seeded message (+9 against +5), which fixes the order in the
    // last check.
    const json reply =
        *(*community)->sign(person, 9, {{"h", group}, {"e", (*message)["id"]}}, "hi", sample_created_at + 9);
    const auto [publish_status, receipt] = exchange("POST", "/events", reply.dump());
    EXPECT_EQ(publish_status, "200");
    EXPECT_EQ(receipt, json({{"event_id", reply["id"]}, {"accepted", true}, {"message", ""}}));
    json forged = reply;
    // The id and signature still belong to the old content, so the event no longer matches them.
    forged["content"] = "changed";
    EXPECT_EQ(exchange("POST", "/events", forged.dump()).first, "400");
    // Newest first, and without the forged event: its 400 also meant that nothing was stored.
    EXPECT_EQ((*relay)->query({{{"kinds", {9}}}}), (std::vector<json>{reply, *message}));
}

}  // namespace
}  // namespace zuvo::testing
