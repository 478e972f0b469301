// The frame layer against the loopback pairing relay: the subscription, NIP-42 authentication
// with its renewals, the relay's refusals, and what the wait for stored events keeps or ignores.
#include "app/pairing/relay/pairing_relay_frames.hpp"

#include <gtest/gtest.h>

#include "app/pairing/relay/pairing_stored_events.hpp"
#include "testing/app/pairing_relay_fixture.hpp"

namespace zuvo::app::pairing {
namespace {

using zuvo::testing::frames_named;
using zuvo::testing::PairingRelayScript;

class PairingRelayFramesTest : public PairingRelayTest {
protected:
    std::expected<void, std::string> await_stored() { return run(pairing_await_stored_events(link)); }

    // Gives a made-up frame straight to the handler, with the link's real connection and
    // authentication state, so a test needn't have the relay send it.
    RelayFrameOutcome handle(nlohmann::json frame) {
        return run(pairing_handle_relay_frame(*link.connection, link.auth, link.exchange.session, relay_url,
                                              std::move(frame)));
    }
};

TEST_F(PairingRelayFramesTest, AnAuthenticatedRelayGetsTheSessionKeysAnswerAndASecondSubscription) {
    PairingRelayScript script;
    script.require_auth = true;
    serve(script);
    open_connection();
    ASSERT_TRUE(await_stored());

    const auto frames = peer->frames();
    std::vector<std::string> verbs;
    for (const auto& recorded : frames) {
        verbs.push_back(recorded.frame.at(0));
    }
    // The first subscription goes out without waiting for a challenge, and the same one is sent
    // again once the answer to the challenge is accepted.
    EXPECT_EQ(verbs, (std::vector<std::string>{"REQ", "AUTH", "REQ"}));
    // In these nested braces a list made up of pairs that each begin with a string becomes an
    // object, so the third element is a filter with the keys #p and kinds.
    const nlohmann::json subscription = {
        "REQ", "pair", {{"#p", {link.exchange.session.ephemeral_public_key_hex}}, {"kinds", {24134}}}};
    EXPECT_EQ(frames[0].frame, subscription);
    EXPECT_EQ(frames[2].frame, subscription);
    // The answer is read back as an event and its signature checked, so the test proves that the
    // session's key signed it, not just that its public key is named.
    const auto answer = json::read_value<crypto::SignedEvent>(frames[1].frame.at(1)).value();
    EXPECT_TRUE(crypto::verify_signed_event(answer));
    EXPECT_EQ(answer.kind, 22242);
    EXPECT_EQ(answer.content, "");
    EXPECT_EQ(answer.pubkey, link.exchange.session.ephemeral_public_key_hex);
    EXPECT_EQ(answer.tags,
              (std::vector<crypto::Tag>{{"challenge", *peer->challenge(1)}, {"relay", relay_url}}));
    // The relay's OK clears the pending id, but the count of answered challenges stays, because it
    // is what limits how often a relay may ask.
    EXPECT_FALSE(link.auth.pending_authentication_id);
    EXPECT_EQ(link.auth.challenges_answered, 1u);
}

TEST_F(PairingRelayFramesTest, TheRelayTagKeepsATrailingSlash) {
    PairingRelayScript script;
    script.require_auth = true;
    serve(script, "/");
    open_connection();
    ASSERT_TRUE(await_stored());
    const auto answers = frames_named(peer->frames(), "AUTH");
    ASSERT_EQ(answers.size(), 1u);
    // The challenge tag comes first, so the relay tag is at index 1. It must repeat the address as
    // connected to, slash included, because a relay may compare the two.
    EXPECT_EQ(answers[0].at(1).at("tags").at(1), nlohmann::json({"relay", relay_url}));
    EXPECT_TRUE(relay_url.ends_with("/"));
}

// One relay script, the path it is served under and the text that the wait must end with.
struct RefusalCase {
    std::string name;
    PairingRelayScript script;
    std::string path_and_query;
    std::string_view text;
};

PairingRelayScript authenticating(const std::function<void(PairingRelayScript&)>& change) {
    return scripted([&](PairingRelayScript& script) {
        script.require_auth = true;
        // The change runs after authentication is switched on, so a case can adjust any setting,
        // that one included.
        change(script);
    });
}

TEST_F(PairingRelayFramesTest, EachRefusalOfTheRelayEndsTheWaitWithItsText) {
    // A fourth challenge is one more than the client answers. The address with a second scheme
    // still connects, and is refused only during the wait.
    const std::vector<RefusalCase> cases = {
        {"authentication refused", authenticating([](auto& s) { s.accept_auth = false; }), "/pair",
         authentication_refused_text},
        {"fourth challenge", authenticating([](auto& s) { s.challenges = 4; }), "/pair",
         repeated_challenge_text},
        {"address that names a second scheme", authenticating([](auto&) {}), "/pair?next=wss://elsewhere",
         unsupported_relay_address_text},
        {"subscription closed",
         scripted([](auto& s) { s.frames_before_stored = {R"(["CLOSED","pair","blocked: no"])"}; }), "/pair",
         pairing_closed_by_relay_text},
        {"connection closed", scripted([](auto& s) {
             // Without an EOSE the wait can't end well before the connection closes.
             s.send_eose = false;
             s.close_after_subscription = true;
         }),
         "/pair", pairing_connection_closed_text},
        {"message over 256 KiB", scripted([](auto& s) {
             s.send_eose = false;
             // One byte over 256 KiB, which is 262,144. The client reports such a message as a
             // closed connection and has no separate text for it.
             s.oversized_message = 262'145;
         }),
         "/pair", pairing_connection_closed_text},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        serve(refusal.script, refusal.path_and_query);
        open_connection();
        const auto waited = await_stored();
        ASSERT_FALSE(waited);
        EXPECT_EQ(waited.error(), refusal.text);
    }
}

TEST_F(PairingRelayFramesTest, PingsOfTheRelayAreAnsweredWhileWaiting) {
    serve(scripted([](auto& s) { s.pings_before_stored = {"first", "second"}; }));
    open_connection();
    ASSERT_TRUE(await_stored());
    EXPECT_EQ(peer->wait_for_pongs(2, std::chrono::seconds(10)),
              (std::vector<std::string>{"first", "second"}));
}

TEST_F(PairingRelayFramesTest, ThreeChallengesAreEachAnswered) {
    // Three is the most that is answered; the table of refusals above shows the fourth ending the
    // wait.
    serve(authenticating([](auto& s) { s.challenges = 3; }));
    open_connection();
    ASSERT_TRUE(await_stored());
    EXPECT_EQ(frames_named(peer->frames(), "AUTH").size(), 3u);
    EXPECT_EQ(link.auth.challenges_answered, 3u);
}

TEST_F(PairingRelayFramesTest, ThirtyTwoStoredEventsAreKeptAndOthersIgnored) {
    PairingRelayScript script;
    // None of these may end the wait or take a place among the 32: text that isn't JSON, an
    // object, a notice, frames of another subscription, an OK for an event that was never sent,
    // and a pairing event that can't be read.
    script.frames_before_stored = {"not json",
                                   R"({"type":"object"})",
                                   R"(["NOTICE","hello"])",
                                   R"(["EOSE","other"])",
                                   R"(["EVENT","other",{}])",
                                   R"(["CLOSED","other","blocked: no"])",
                                   R"(["OK",")" + std::string(64, 'f') + R"(",false,"blocked: no"])",
                                   R"(["EVENT","pair",{"kind":"unreadable"}])"};
    serve(script);
    make_session();
    // Each offer is published before connecting, so all 32 arrive as stored events and fill the
    // limit exactly.
    for (int sent = 0; sent < 32; ++sent) {
        peer->publish(crypto::signed_event_json(offer()));
    }
    connect_and_subscribe();
    ASSERT_TRUE(await_stored());
    EXPECT_EQ(link.early_events.size(), 32u);
}

TEST_F(PairingRelayFramesTest, AThirtyThirdStoredEventEndsTheWaitEvenWhenMalformed) {
    serve({});
    make_session();
    for (int sent = 0; sent < 32; ++sent) {
        peer->publish(crypto::signed_event_json(offer()));
    }
    const auto p_tag = nlohmann::json::array({"p", link.exchange.session.ephemeral_public_key_hex});
    // This event has no id, key or signature, so it can't be parsed, but its kind and p tag match
    // the subscription and the relay delivers it. The tag list needs json::array, since plain
    // braces round a single pair that starts with a string would make an object.
    peer->publish({{"kind", 24134}, {"tags", nlohmann::json::array({p_tag})}});
    connect_and_subscribe();
    const auto waited = await_stored();
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), too_much_traffic_text);
}

TEST_F(PairingRelayFramesTest, OkFramesSettleTheUnacknowledgedEvents) {
    serve({});
    open_connection();
    ASSERT_TRUE(await_stored());
    const crypto::SignedEvent first = offer();
    const crypto::SignedEvent second = offer();
    // The events are entered by hand as if just published, so that the OK frames below have
    // something to settle.
    link.auth.unacknowledged = {first, second};

    EXPECT_EQ(handle({"OK", second.id, true, ""}), RelayFrameHandling::Handled);
    // A refusal that asks for authentication keeps the event, because it is to be published again
    // once the authentication is accepted.
    EXPECT_EQ(handle({"OK", first.id, false, "auth-required: later"}), RelayFrameHandling::Handled);
    // A refusal for an id that isn't waiting is ignored, although the same reason ends the pairing
    // for one that is.
    EXPECT_EQ(handle({"OK", std::string(64, 'a'), false, "blocked: unknown"}), RelayFrameHandling::Handled);
    std::string upper = first.id;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    // Ids are compared letter for letter, so the upper-case form matches nothing and the first
    // event stays in the list.
    EXPECT_EQ(handle({"OK", upper, true, ""}), RelayFrameHandling::Handled);
    // Frames that don't concern authentication, acknowledgements or this subscription's closing
    // are handed back, which is how the wait for stored events gets to see its EOSE.
    EXPECT_EQ(handle({"CLOSED", "other", "blocked: no"}), RelayFrameHandling::NotHandled);
    EXPECT_EQ(handle({"EOSE", "pair"}), RelayFrameHandling::NotHandled);
    EXPECT_EQ(link.auth.unacknowledged, std::vector<crypto::SignedEvent>{first});

    // Any other refusal of an event still waiting is final and ends the pairing.
    EXPECT_EQ(handle({"OK", first.id, false, "blocked: spam"}),
              RelayFrameOutcome(std::unexpected(std::string(delivery_refused_text))));
    // A challenge must be a string; a number is an error and isn't passed over.
    EXPECT_EQ(handle({"AUTH", 7}), RelayFrameOutcome(std::unexpected(std::string(authenticate_failed_text))));
}

// A connection that the relay has stopped reading: every write fails.
class RefusingConnection final : public platform::net::WebSocketConnection {
public:
    using Written = platform::Task<std::expected<void, std::string>>;
    platform::Task<void> frame_ready() override { co_return; }
    // A default frame is enough for the reader to report the connection as closed, as the last
    // check of the test below shows.
    platform::Task<platform::net::WebSocketFrame> receive() override {
        co_return platform::net::WebSocketFrame{};
    }
    Written send_text(std::string) override { co_return std::unexpected("broken pipe"); }
    Written send_binary(std::string) override { co_return std::unexpected("broken pipe"); }
    Written send_ping(std::string) override { co_return std::unexpected("broken pipe"); }
    Written send_pong(std::string) override { co_return std::unexpected("broken pipe"); }
    Written send_close() override { co_return std::unexpected("broken pipe"); }
    std::size_t most_frames_held() override { return 0; }
};

TEST_F(PairingRelayFramesTest, AWriteThatFailsEndsWithTheTextOfWhatWasWritten) {
    // No relay runs in this test, so the address that the answer to a challenge would name is set
    // by hand.
    relay_url = "wss://relay.zuvo.test/pair";
    make_session();
    RefusingConnection connection;
    const crypto::SignedEvent event = offer();
    EXPECT_EQ(run(pairing_subscription_frame(connection, link.exchange.session)),
              RelayWrite(std::unexpected(std::string(subscribe_failed_text))));
    EXPECT_EQ(run(pairing_publish_event(connection, event)),
              RelayWrite(std::unexpected(std::string(pairing_connection_closed_text))));

    // Uses the refusing connection in place of the link's, but the link's own authentication
    // state, which the checks below fill in.
    const auto handled = [&](nlohmann::json frame) {
        return run(pairing_handle_relay_frame(connection, link.auth, link.exchange.session, relay_url,
                                              std::move(frame)));
    };
    EXPECT_EQ(handled({"AUTH", "challenge"}),
              RelayFrameOutcome(std::unexpected(std::string(authenticate_failed_text))));
    // An accepted authentication renews the subscription first, then publishes again.
    link.auth.pending_authentication_id = std::string(64, 'a');
    link.auth.unacknowledged = {event};
    EXPECT_EQ(handled({"OK", std::string(64, 'a'), true, ""}),
              RelayFrameOutcome(std::unexpected(std::string(subscribe_failed_text))));
    EXPECT_EQ(run(pairing_read_relay_message(connection)),
              (std::expected<std::optional<nlohmann::json>, std::string>(
                  std::unexpected(std::string(pairing_connection_closed_text)))));
}

TEST(PairingEventFrame, ReadsOnlyEventsOfThePairingSubscription) {
    // The id, key and signature are filler of the right length, so the event is read for its form
    // alone; reading it doesn't check the signature.
    const nlohmann::json event = {{"id", std::string(64, 'a')},
                                  {"pubkey", std::string(64, 'b')},
                                  {"created_at", 1},
                                  {"kind", 24134},
                                  {"tags", nlohmann::json::array()},
                                  {"content", ""},
                                  {"sig", std::string(128, 'c')}};
    EXPECT_TRUE(pairing_parse_event_frame({"EVENT", "pair", event}));
    EXPECT_FALSE(pairing_parse_event_frame({"EVENT", "other", event}));
    EXPECT_FALSE(pairing_parse_event_frame({"EVENT", "pair"}));
    EXPECT_FALSE(pairing_parse_event_frame({"event", "pair", event}));
    // The doubled braces make the object {"EVENT":"pair"} and not an array, so this checks that a
    // frame of the wrong type is turned down.
    EXPECT_FALSE(pairing_parse_event_frame({{"EVENT", "pair"}}));
}

}  // namespace
}  // namespace zuvo::app::pairing
