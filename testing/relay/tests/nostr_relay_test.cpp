// The relay's NIP-01 side: stored events answered by filter, live delivery of events published
// over HTTP and the socket, NIP-42 authentication, and nostr-tools as an independent client.
#include <gtest/gtest.h>

#include <future>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/text/hex.hpp"
#include "testing/event_builders.hpp"
#include "testing/http_exchange.hpp"
#include "testing/node_judge.hpp"
#include "testing/relay/nostr_socket_client.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::testing {
namespace {

using nlohmann::json;

// Private keys as 64 hex digits. They stay text because the Node client is handed one on its input
// line, while signing here converts them to bytes on each use.
const std::string alice_secret = "0000000000000000000000000000000000000000000000000000000000000003";
const std::string bob_secret = "7f7214f54b9d3cf6fc3f0d55392826736fa01f5109ea820a83ec9812bfbac0a9";
// Two distinct ids, so that a filter on one group can be seen to leave out the other group's
// events.
const std::string group = uuid_of('a');
const std::string other_group = uuid_of('b');

// Whole seconds since the Unix epoch, the unit of an event's created_at. It is needed where an
// event must be fresh by the relay's clock; tests of order pass fixed times instead.
std::uint64_t seconds_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Each test gets its own relay with an empty store, so counts of stored events start from zero.
// Events are signed here and reach the relay by a direct publish, by HTTP or over a socket, and
// are read back over a socket or from the store.
class NostrRelayTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests may use the relay without
    // checking it.
    void SetUp() override {
        auto started = TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
    }

    json signed_by(const std::string& secret, std::uint16_t kind, Tags tags, std::string content,
                   std::uint64_t created_at = sample_created_at) {
        const auto event =
            crypto::sign_event(secret_from_hex(secret).bytes(),
                               {created_at, kind, std::move(tags), std::move(content)}, 1 << 20, random);
        return crypto::signed_event_json(*event);
    }

    static std::string key_of(const std::string& secret) {
        return *crypto::public_key_hex(secret_from_hex(secret).bytes());
    }

    // The relay greets each connection with ["AUTH", challenge], even when it does not require
    // authentication. The greeting is read here, or a test would take it for the answer to its
    // first message. The challenge kept is that of the latest connection, so a test that
    // authenticates must do so before it connects again.
    std::unique_ptr<NostrSocketClient> connect() {
        auto client = NostrSocketClient::connect(*relay);
        EXPECT_TRUE(client) << client.error();
        const auto challenge = (*client)->receive();
        EXPECT_TRUE(challenge && (*challenge)[0] == "AUTH") << (challenge ? challenge->dump() : "nothing");
        last_challenge = challenge ? (*challenge)[1].get<std::string>() : "";
        return std::move(*client);
    }

    // The ids of the events answered to a subscription, up to its EOSE.
    static std::vector<std::string> stored_ids(NostrSocketClient& client, const std::string& id) {
        // Reads ["EVENT", id, event] messages until ["EOSE", id] and leaves nothing of this answer
        // unread. Only the EOSE's subscription id is checked, so keep other subscriptions quiet
        // meanwhile. If receive gives nothing first, the test fails and the ids so far are
        // returned.
        std::vector<std::string> ids;
        while (const auto message = client.receive()) {
            if ((*message)[0] == "EOSE") {
                EXPECT_EQ((*message)[1], id);
                return ids;
            }
            EXPECT_EQ((*message)[0], "EVENT") << message->dump();
            ids.push_back((*message)[2]["id"]);
        }
        ADD_FAILURE() << "no EOSE";
        return ids;
    }

    // Gives the status and body as one string, such as "200 {}", where "{}" is the relay's default
    // reply. The client must be given the relay's own authority to accept its certificate.
    std::string post_event(const json& event) {
        platform::net::HttpClientOptions options;
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        const auto client = *platform::net::HttpClient::create(options);
        return status_and_body(
            *client, {"POST", relay->url("/events"), {{"Content-Type", "application/json"}}, event.dump()});
    }

    SeededRandomSource random{11};
    std::unique_ptr<TestRelay> relay;
    std::string last_challenge;
};

TEST_F(NostrRelayTest, AnswersStoredEventsByFilterNewestFirstThenEose) {
    // The four times, 100 to 400, all differ, so newest first allows just one order.
    const json first = signed_by(alice_secret, 9, {{"h", group}}, "first", 100);
    const json reply = signed_by(bob_secret, 9, {{"h", group}, {"e", first["id"]}}, "reply", 200);
    const json mention =
        signed_by(bob_secret, 9, {{"h", other_group}, {"p", key_of(alice_secret)}}, "hi", 300);
    // Carries the group in a "d" tag and not in "h", so the "#h" case must miss it and the "#d"
    // case must find it.
    const json metadata = signed_by(alice_secret, 39000, {{"d", group}, {"name", "general"}}, "", 400);
    for (const json& event : {first, reply, mention, metadata}) {
        ASSERT_TRUE(relay->publish(event));
    }
    const auto id = [](const json& event) { return event["id"].get<std::string>(); };
    // All conditions of one filter must hold together: the last case is empty because Alice wrote
    // nothing in the other group. Both time bounds are inclusive, as since 200 and until 300
    // return the events made at exactly 200 and 300. A limit keeps the newest matches.
    const struct {
        json filter;
        std::vector<std::string> expected;
    } cases[] = {
        {json::object(), {id(metadata), id(mention), id(reply), id(first)}},
        {{{"ids", {id(reply)}}}, {id(reply)}},
        {{{"kinds", {9}}}, {id(mention), id(reply), id(first)}},
        {{{"authors", {key_of(alice_secret)}}}, {id(metadata), id(first)}},
        {{{"#h", {group}}}, {id(reply), id(first)}},
        {{{"#p", {key_of(alice_secret)}}}, {id(mention)}},
        {{{"#e", {id(first)}}}, {id(reply)}},
        {{{"#d", {group}}}, {id(metadata)}},
        {{{"since", 200}, {"until", 300}}, {id(mention), id(reply)}},
        {{{"kinds", {9}}, {"limit", 2}}, {id(mention), id(reply)}},
        {{{"kinds", {9}}, {"#h", {other_group}}, {"authors", {key_of(alice_secret)}}}, {}},
    };
    auto client = connect();
    for (const auto& test : cases) {
        // Reusing the id "s" replaces the previous subscription, so no CLOSE is needed between
        // cases.
        client->send(json::array({"REQ", "s", test.filter}));
        EXPECT_EQ(stored_ids(*client, "s"), test.expected) << test.filter.dump();
    }
    // Two filters answer either's events, each once.
    client->send(json::array({"REQ", "two", {{"ids", {id(first)}}}, {{"#h", {group}}}}));
    // The first event matches both filters, by id and by group, yet is listed once.
    EXPECT_EQ(stored_ids(*client, "two"), (std::vector{id(reply), id(first)}));
}

TEST_F(NostrRelayTest, ANewerReplaceableOrAddressableEventTakesTheOldersPlace) {
    const json older = signed_by(alice_secret, 39000, {{"d", group}, {"name", "old"}}, "", 100);
    // Same author, kind and "d" tag as the older one, so both compete for one place; the next
    // event has another "d" tag and keeps its own.
    const json newer = signed_by(alice_secret, 39000, {{"d", group}, {"name", "new"}}, "", 200);
    const json other = signed_by(alice_secret, 39000, {{"d", other_group}}, "", 100);
    const json stale_state = signed_by(alice_secret, 10009, {}, "a", 50);
    // Both arrival orders are covered: the addressable event arrives newest first (200, then 100),
    // the replaceable one oldest first (50, then 60). The late older event is still accepted by
    // publish, but it does not displace the newer one.
    for (const json& event :
         {newer, older, other, stale_state, signed_by(alice_secret, 10009, {}, "b", 60)}) {
        ASSERT_TRUE(relay->publish(event));
    }
    std::vector<std::string> contents;
    for (const json& event : relay->stored_events()) {
        // The addressable events have empty content, so their tags tell them apart; the
        // replaceable ones have no tags, so their content does.
        contents.push_back(event["kind"] == 10009 ? event["content"].get<std::string>()
                                                  : event["tags"].dump());
    }
    // Five events were published and three remain, one for each place.
    const std::vector<std::string> expected{json(newer["tags"]).dump(), json(other["tags"]).dump(), "b"};
    EXPECT_EQ(contents, expected);
}

TEST_F(NostrRelayTest, DeliversLiveEventsPublishedOverHttpOrTheSocketToMatchingSubscriptions) {
    auto listener = connect();
    listener->send(json::array({"REQ", "here", {{"#h", {group}}}}));
    listener->send(json::array({"REQ", "there", {{"#h", {other_group}}}}));
    // Reading both answers to their EOSE first means that the next message the listener receives
    // is a live delivery.
    EXPECT_TRUE(stored_ids(*listener, "here").empty());
    EXPECT_TRUE(stored_ids(*listener, "there").empty());
    ASSERT_TRUE(relay->wait_for_subscriptions(2, std::chrono::seconds(5)));

    const json over_http = signed_by(alice_secret, 9, {{"h", group}}, "over http");
    EXPECT_EQ(post_event(over_http), "200 {}");
    auto delivered = listener->receive();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(*delivered, json::array({"EVENT", "here", over_http}));

    // A publish the relay's script answers with a failure is not stored.
    relay->enqueue_for("/events", ScriptedReply::with_body(500, "{}"));
    EXPECT_EQ(post_event(signed_by(alice_secret, 9, {{"h", group}}, "failed")), "500 {}");

    auto publisher = connect();
    const json over_socket = signed_by(bob_secret, 9, {{"h", other_group}}, "over the socket");
    publisher->send(json::array({"EVENT", over_socket}));
    EXPECT_EQ(publisher->receive(), json::array({"OK", over_socket["id"], true, ""}));
    // This also shows that the failed publish was not delivered: it would have matched "here" and
    // arrived before this event.
    EXPECT_EQ(listener->receive(), json::array({"EVENT", "there", over_socket}));

    listener->send(json::array({"CLOSE", "here"}));
    // A subscription's answer shows the relay has read the CLOSE before it.
    listener->send(json::array({"REQ", "after", {{"ids", {hex64('0')}}}}));
    EXPECT_TRUE(stored_ids(*listener, "after").empty());
    ASSERT_TRUE(relay->publish(signed_by(bob_secret, 9, {{"h", group}}, "after close")));
    // The "after" subscription is still open but asks for another id, so silence for 300 ms shows
    // that "here" is closed.
    EXPECT_EQ(listener->receive(std::chrono::milliseconds(300)), std::nullopt);
    // The HTTP event, the socket event and the one after the CLOSE; the publish answered with 500
    // is missing.
    EXPECT_EQ(relay->stored_events().size(), 3u);
}

TEST_F(NostrRelayTest, RefusesForgedEventsMalformedMessagesAndTheOnePublishATestRefuses) {
    auto client = connect();
    json forged = signed_by(alice_secret, 9, {{"h", group}}, "signed");
    // Changing the content after signing leaves an id and signature that no longer fit it.
    forged["content"] = "changed";
    client->send(json::array({"EVENT", forged}));
    const auto refused = client->receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[2], false);
    EXPECT_TRUE((*refused)[3].get<std::string>().starts_with("invalid: ")) << refused->dump();

    // A message that is no array, a REQ whose filter is a number and an unknown verb. Each must be
    // answered and leave the connection open, since the same client goes on to publish below.
    for (const json& message : {json("not an array"), json::array({"REQ", "s", 5}), json::array({"BOGUS"})}) {
        client->send(message);
        const auto answer = client->receive();
        ASSERT_TRUE(answer) << message.dump();
        EXPECT_TRUE((*answer)[0] == "NOTICE" || (*answer)[0] == "CLOSED") << answer->dump();
    }

    relay->refuse_next_publish("the test refuses it");
    const json refused_once = signed_by(alice_secret, 9, {{"h", group}}, "once");
    client->send(json::array({"EVENT", refused_once}));
    EXPECT_EQ(client->receive(),
              json::array({"OK", refused_once["id"], false, "blocked: the test refuses it"}));
    // The identical event passes the second time, so the refusal was used up by the first attempt
    // and left no trace of the event.
    client->send(json::array({"EVENT", refused_once}));
    EXPECT_EQ(client->receive(), json::array({"OK", refused_once["id"], true, ""}));

    // A refusal of one kind lets the events of other kinds through until one of that kind comes.
    relay->refuse_next_publish("no", 9);
    const json read_state = signed_by(alice_secret, 30078, {{"d", "read"}}, "");
    EXPECT_EQ(post_event(read_state), "200 {}");
    const json over_http = signed_by(alice_secret, 9, {{"h", group}}, "http");
    // The JSON library writes object keys in sorted order, so this text can be compared whole.
    const json receipt = {{"accepted", false}, {"event_id", over_http["id"]}, {"message", "blocked: no"}};
    EXPECT_EQ(post_event(over_http), "403 " + receipt.dump());
    // The event accepted on its second try and the read state; the forged and blocked ones are not
    // stored.
    EXPECT_EQ(relay->stored_events().size(), 2u);
}

TEST_F(NostrRelayTest, AMembersOnlyRelayServesAConnectionOnlyAfterItAnswersItsChallenge) {
    relay->require_authentication(true);
    auto client = connect();
    client->send(json::array({"REQ", "s", json::object()}));
    const auto closed = client->receive();
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)[0], "CLOSED");
    EXPECT_TRUE((*closed)[2].get<std::string>().starts_with("auth-required: "));

    const std::string relay_url = relay->websocket_url();
    const std::uint64_t now = seconds_now();
    // Each case breaks one thing and keeps the rest valid: the kind, the relay's address, the
    // challenge, and the time, which is an hour old.
    const struct {
        std::uint16_t kind;
        std::string relay;
        std::string challenge;
        std::uint64_t created_at;
    } refused[] = {
        {1, relay_url, last_challenge, now},
        {22242, "wss://127.0.0.1:1/", last_challenge, now},
        {22242, relay_url, "another challenge", now},
        {22242, relay_url, last_challenge, now - 3600},
    };
    for (const auto& test : refused) {
        const json event =
            signed_by(alice_secret, test.kind, {{"relay", test.relay}, {"challenge", test.challenge}}, "",
                      test.created_at);
        client->send(json::array({"AUTH", event}));
        const auto answer = client->receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[2], false) << answer->dump();
    }
    // The same challenge still works after four refused answers, so a failed attempt does not use
    // it up.
    const json answer =
        signed_by(alice_secret, 22242, {{"relay", relay_url}, {"challenge", last_challenge}}, "", now);
    client->send(json::array({"AUTH", answer}));
    EXPECT_EQ(client->receive(), json::array({"OK", answer["id"], true, ""}));
    client->send(json::array({"REQ", "s", json::object()}));
    // The filter matches everything, yet EOSE comes at once: the accepted AUTH event is not stored
    // as an ordinary event.
    EXPECT_EQ(client->receive(), json::array({"EOSE", "s"}));
}

TEST_F(NostrRelayTest, NostrToolsSubscribesReceivesAnHttpPublishAndPublishes) {
    relay->require_authentication(true);
    const TemporaryFolder folder;
    // The Node client is given the authority as a file path, so the folder must outlive its run.
    write_file(folder / "authority.pem", relay->certificate_authority_pem());
    const json over_http = signed_by(alice_secret, 9, {{"h", group}}, "over http", seconds_now());
    // The client's run has to overlap with this test, which publishes while the client is
    // subscribed, so it goes on another thread. The lambda borrows local variables, and node.get()
    // below waits for it before they go away.
    auto node = std::async(std::launch::async, [&] {
        return run_node_judge(
            "relay_client.mjs", {"session " + relay->websocket_url() + " " + bob_secret + " " + group},
            {{"--experimental-websocket", "--no-warnings"}, (folder / "authority.pem").string()});
    });
    // The event is published only once the subscription is open, so that the client gets it live.
    // The result is asserted after node.get(), so the client's run is always collected first.
    const bool subscribed = relay->wait_for_subscriptions(1, std::chrono::seconds(20));
    if (subscribed) {
        EXPECT_EQ(post_event(over_http), "200 {}");
    }
    const std::vector<std::string> answers = node.get();
    ASSERT_TRUE(subscribed);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].starts_with("ok ")) << answers[0];
    // The line is "ok ", the 64-digit id the client received, a space and the id it published: 3 +
    // 64 + 1 puts the second id at offset 68.
    EXPECT_EQ(answers[0].substr(3, 64), over_http["id"]);
    const std::string published = answers[0].substr(68);
    const auto stored = relay->stored_events();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]["id"], published);
    EXPECT_EQ(stored[1]["pubkey"], key_of(bob_secret));
}

}  // namespace
}  // namespace zuvo::testing
