/*
 * Gives the pairing tests a desktop session, its link and a simulated phone that share one set of
 * controllable sources. The constructor makes the session first and then builds the phone from the
 * session's public key. Tests move the two clocks by hand and pass events between session and
 * phone directly, with no relay involved.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_derivations.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/session/pairing_session.hpp"
#include "pairing/session/pairing_steps.hpp"
#include "testing/manual_clock.hpp"
#include "testing/pairing_test_phone.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::pairing::test {

inline constexpr std::string_view relay_url = "wss://relay.zuvo.test/pairing";

inline constexpr std::string_view phone_secret_hex =
    "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a";
// A second phone key, for tests that need an event from someone other than the fixture's phone.
inline constexpr std::string_view other_secret_hex =
    "0000000000000000000000000000000000000000000000000000000000000003";

// A fresh desktop session on a manual clock and a fixed wall clock, with a phone that knows it.
class PairingFixture : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so sources() can already hand out the clock
    // and the random source declared below.
    PairingFixture() {
        auto made = pairing_session_new(std::string(relay_url), sources()).value();
        session = std::move(made.session);
        link = std::move(made.link);
        phone.emplace(session.ephemeral_public_key, phone_secret_hex);
    }

    // Hands out pointers into the fixture and a lambda that reads unix_now at each call, so a test
    // that changes unix_now or advances the clock also affects sessions made earlier. The fixture
    // must outlive such sessions. One random source fills both random roles.
    PairingSources sources() {
        return {&clock, [this] { return unix_now; }, &random, &random};
    }

    // Carries the session's own id and version 1, the values pairing_on_offer accepts. Without a
    // confirmation text the offer leads to number comparison.
    Offer offer_for_session(std::optional<std::string> confirmation = std::nullopt) const {
        return Offer{text::hex_encode(session.session_id.bytes()), 1, std::move(confirmation)};
    }

    // Accepts an offer, in desktop-code mode when asked.
    void accept_offer(bool desktop_code_mode) {
        const auto confirmation =
            desktop_code_mode ? std::optional<std::string>("desktop-code-v1") : std::nullopt;
        // A failed assertion leaves only this helper, so the calling test would run on with a
        // session still in Waiting.
        ASSERT_TRUE(pairing_on_offer(session, phone->send(offer_for_session(confirmation))).has_value());
    }

    testing::ManualClock clock;
    std::uint64_t unix_now = 1'700'000'000;
    testing::SeededRandomSource random{7};
    PairingSession session;
    PairingLink link;
    std::optional<testing::PairingTestPhone> phone;
};

}  // namespace zuvo::pairing::test
