/*
 * Runs the desktop's side of pairing against a relay on the loopback address, with both ends in
 * reach of one test. serve() comes first, since it makes the relay URL and the TLS setup;
 * make_session() then builds the session and a phone that knows its key, and
 * connect_and_subscribe() opens the websocket. After that, phone_publishes() passes events through
 * the peer to the desktop, while desktop_messages() and wait_for_frames() look at the frames the
 * peer received. The coroutines run on the shared runtime, and `link` holds the session and
 * connection they work on.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/pairing/relay/pairing_connection.hpp"
#include "app/pairing/relay/pairing_failure.hpp"
#include "app/pairing/relay/pairing_relay_connect.hpp"
#include "app/pairing/relay/pairing_tls.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "pairing/session/pairing_session.hpp"
#include "platform/runtime.hpp"
#include "testing/manual_clock.hpp"
#include "testing/pairing_test_phone.hpp"
#include "testing/relay/pairing_relay_peer.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::pairing {

inline constexpr std::string_view test_account_text = R"({"relayUrl":"https://relay.zuvo.test","nsec":"n"})";
// 64 hex digits, so 32 bytes: the same key that KeySigner::secret_key() decodes.
inline constexpr std::string_view test_phone_secret =
    "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a";

// A script changed from the defaults.
inline zuvo::testing::PairingRelayScript scripted(
    const std::function<void(zuvo::testing::PairingRelayScript&)>& change) {
    zuvo::testing::PairingRelayScript script;
    change(script);
    return script;
}

// The desktop's pairing connection to a loopback pairing relay, with a phone made of core's
// primitives that publishes through the relay and reads what the desktop published.
class PairingRelayTest : public ::testing::Test {
protected:
    // Starts the relay with the script; `path_and_query` is the pairing relay URL's tail.
    void serve(zuvo::testing::PairingRelayScript script, std::string path_and_query = "/pair") {
        // The old connection and peer go before the old relay is replaced, so neither outlives the
        // relay it was tied to when serve() is called again.
        link.connection.reset();
        peer.reset();
        auto started = zuvo::testing::TestRelay::start();
        // A failed ASSERT returns from serve() only; the test body goes on unless it checks for a
        // fatal failure itself.
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        peer = std::make_unique<zuvo::testing::PairingRelayPeer>(std::move(script));
        peer->attach(*relay);
        auto made = pairing_tls_setup(relay->certificate_authority_pem());
        ASSERT_TRUE(made) << made.error();
        tls = std::move(*made);
        // The port is known only once the relay has started; port 4433 with the default tail makes
        // a URL ending in ":4433/pair".
        relay_url = "wss://127.0.0.1:" + std::to_string(relay->port()) + path_and_query;
    }

    // A new session and an open connection on which the subscription is written.
    void open_connection() {
        make_session();
        connect_and_subscribe();
    }

    // Needs `relay_url` from serve(). The session keeps to fixed inputs: the manual clock, a time
    // function that always gives 1'700'000'000, and one seeded generator in both random slots, so
    // the order of draws decides the values each gets.
    void make_session() {
        auto made = zuvo::pairing::pairing_session_new(
                        relay_url, {&clock, [] { return std::uint64_t{1'700'000'000}; }, &random, &random})
                        .value();
        // A fresh link drops the earlier session and connection together, so a new session is
        // never paired with an old socket.
        link = PairingConnection{};
        link.exchange.session = std::move(made.session);
        link.exchange.account_payload = SecretBytes(test_account_text);
        link.relay_url = relay_url;
        // The phone is built last because it needs the public key of the session just made; a
        // phone from an earlier session would hold the wrong key.
        phone.emplace(link.exchange.session.ephemeral_public_key, test_phone_secret);
    }

    // Needs the session from make_session(). The connection moves into `link` before the
    // subscription is written, because the frame goes out on that connection.
    void connect_and_subscribe() {
        auto target = url::Url::parse(relay_url).value();
        auto opened = run(platform::net::connect_websocket(target, tls, {pairing_message_limit}));
        ASSERT_TRUE(opened) << opened.error();
        link.connection = std::move(*opened);
        ASSERT_TRUE(run(pairing_subscription_frame(*link.connection, link.exchange.session)));
    }

    template <typename T>
    T run(platform::Task<T> task) {
        // Nothing here drives the io_context, so this counts on the runtime running it on another
        // thread. EXPECT is used because ASSERT cannot return from a function with a result; get()
        // rethrows what the coroutine threw.
        auto future = start(std::move(task));
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }

    template <typename T>
    std::future<T> start(platform::Task<T> task) {
        return boost::asio::co_spawn(runtime.io_context(), std::move(task), boost::asio::use_future);
    }

    // The phone's event, handed to the relay as if the phone had sent it.
    void phone_publishes(const zuvo::pairing::PairingMessage& message) {
        peer->publish(crypto::signed_event_json(phone->send(message)));
    }

    // Makes the phone's offer for the current session without publishing it, so a test can inspect
    // or alter the event first. Needs make_session(), which creates the phone.
    crypto::SignedEvent offer(std::optional<std::string> confirmation = std::nullopt) {
        return phone->send(zuvo::pairing::Offer{text::hex_encode(link.exchange.session.session_id.bytes()), 1,
                                                std::move(confirmation)});
    }

    // The desktop's events as the relay received them, opened by the phone, in order.
    std::vector<zuvo::pairing::PairingMessage> desktop_messages() {
        std::vector<zuvo::pairing::PairingMessage> messages;
        for (const nlohmann::json& frame : zuvo::testing::frames_named(peer->frames(), "EVENT")) {
            // An EVENT frame is an array with the verb at 0 and the event at 1. A frame that does
            // not parse throws here instead of being skipped.
            messages.push_back(phone->open(json::read_value<crypto::SignedEvent>(frame.at(1)).value()));
        }
        return messages;
    }

    bool wait_for_frames(std::string_view verb, std::size_t count) {
        // Extra frames count as success too: waiting for 2 is met by 3. The result is false when
        // 10 seconds pass first, so callers must check it.
        return peer->wait_for(
            [&](const auto& frames) { return zuvo::testing::frames_named(frames, verb).size() >= count; },
            std::chrono::seconds(10));
    }

    // Members are destroyed in reverse order: the phone and link go first, then the generator and
    // clock the session points to, then the peer and relay, and the runtime last. Keep `link`
    // below the things it depends on.
    platform::Runtime runtime;
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    std::unique_ptr<zuvo::testing::PairingRelayPeer> peer;
    std::shared_ptr<const platform::net::WebSocketTls> tls;
    std::string relay_url;
    zuvo::testing::ManualClock clock;
    zuvo::testing::SeededRandomSource random{7};
    PairingConnection link;
    std::optional<zuvo::testing::PairingTestPhone> phone;
};

}  // namespace zuvo::app::pairing
