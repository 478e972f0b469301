// The whole connection step against the loopback relay: the document, the session, the WebSocket
// with authentication, the live subscription, the link and its picture, and the stage limits.
#include "app/pairing/relay/pairing_relay_connect.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/pairing/relay/pairing_relay_details.hpp"
#include "testing/app/pairing_relay_fixture.hpp"

namespace zuvo::app::pairing {
namespace {

using zuvo::testing::PairingRelayScript;
using zuvo::testing::ScriptedReply;

class PairingRelayConnectTest : public PairingRelayTest {
protected:
    // Reaches the loopback relay through its own certificate authority and hands over the
    // fixture's clock, so a test makes a stage limit run out by advancing that clock.
    platform::Task<std::expected<PairingConnection, PairingFailure>> connect() {
        return pairing_relay_connect(url::Url::parse(relay->origin()).value(), SecretBytes(test_account_text),
                                     {&clock, [] { return std::uint64_t{1'700'000'000}; }, &random,
                                      relay->certificate_authority_pem()});
    }

    std::string port() const { return std::to_string(relay->port()); }
};

TEST_F(PairingRelayConnectTest, AnAuthenticatingRelayGivesALiveConnectionAndTheLink) {
    serve(scripted([](PairingRelayScript& s) { s.require_auth = true; }));
    // The document names no pairing address but lists 43, so the connection goes to /pair on the
    // relay's own host and port.
    relay->set_default_reply(ScriptedReply::with_body(200, R"({"supported_nips":[1,11,42,43]})"));
    auto connected = run(connect());
    ASSERT_TRUE(connected) << connected.error().text;
    EXPECT_EQ(connected->relay_url, "wss://127.0.0.1:" + port() + "/pair");
    EXPECT_NE(connected->link.find("&relay=wss%3A%2F%2F127%2E0%2E0%2E1%3A" + port() + "%2Fpair"),
              std::string::npos);
    EXPECT_TRUE(connected->qr_svg.starts_with("<svg") || connected->qr_svg.starts_with("<?xml"));
    EXPECT_EQ(connected->session_start, clock.now());
    EXPECT_EQ(connected->exchange.account_payload, SecretBytes(test_account_text));
    // One subscription goes out on connecting and a second after the authentication is accepted.
    EXPECT_EQ(zuvo::testing::frames_named(peer->frames(), "REQ").size(), 2u);
}

TEST_F(PairingRelayConnectTest, EachStageEndsTheStepWithItsText) {
    serve({});
    // Nothing is expected to listen on port 1 of the loopback address, so the WebSocket can't be
    // opened and the step ends without the clock moving.
    relay->set_default_reply(ScriptedReply::with_body(200, R"({"pairing_relay_url":"wss://127.0.0.1:1/"})"));
    auto refused = run(connect());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PairingFailure::interrupted(connect_failed_text));

    // A pairing relay that takes the connection but never answers its TLS handshake.
    auto silent = zuvo::testing::TestRelay::start().value();
    silent->stall_handshakes(true);
    relay->set_default_reply(ScriptedReply::with_body(
        200, R"({"pairing_relay_url":"wss://127.0.0.1:)" + std::to_string(silent->port()) + R"(/"})"));
    auto stalled = start(connect());
    // The clock may move only once the silent relay has taken the connection. Advanced earlier,
    // the time could run out while the document is still being fetched, which is another stage
    // with another text.
    while (silent->connections_accepted() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    clock.advance(websocket_open_limit);
    ASSERT_EQ(stalled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(stalled.get(), std::unexpected(PairingFailure::interrupted(connect_timed_out_text)));
}

TEST_F(PairingRelayConnectTest, ARelayThatNeverEndsItsStoredEventsRunsOutAfterFifteenSeconds) {
    serve(scripted([](PairingRelayScript& s) { s.send_eose = false; }));
    auto pending = start(connect());
    // A REQ at the relay shows that the WebSocket is open, so the time added next counts against
    // the wait for stored events and not against opening.
    ASSERT_TRUE(wait_for_frames("REQ", 1));
    clock.advance(stored_events_limit);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(pending.get(), std::unexpected(PairingFailure::interrupted(stored_events_timed_out_text)));
}

}  // namespace
}  // namespace zuvo::app::pairing
