#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_derivations.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/session/pairing_session.hpp"
#include "pairing/session/pairing_steps.hpp"
#include "testing/manual_clock.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::pairing::test {

inline constexpr std::string_view relay_url = "wss://relay.zuvo.test/pairing";

// The receiving side, made of core's primitives: it seals to the desktop's key and opens what the
// desktop sealed for it. (The independent phone is testing/node/pairing_phone.mjs.)
class TestPhone {
    SecretBytes m_secret_key;
    crypto::PublicKey m_desktop_key;
    testing::SeededRandomSource m_random{99};

public:
    crypto::PublicKey public_key;
    std::string public_key_hex;

    TestPhone(const crypto::PublicKey& desktop_key, std::string_view secret_hex)
        : m_secret_key(testing::secret_from_hex(secret_hex)),
          m_desktop_key(desktop_key),
          public_key(crypto::derive_public_key(m_secret_key.bytes()).value()),
          public_key_hex(text::hex_encode(public_key)) {}

    // A signed event whose content is the text sealed to the desktop; `tags` replaces the p tag.
    crypto::SignedEvent send_text(std::string_view plaintext, std::uint16_t kind = pairing_event_kind,
                                  std::optional<std::vector<crypto::Tag>> tags = std::nullopt) {
        std::string content = crypto::nip44_encrypt(m_secret_key.bytes(), m_desktop_key, plaintext, m_random).value();
        return sign(kind, tags.value_or(std::vector<crypto::Tag>{{"p", text::hex_encode(m_desktop_key)}}),
                    std::move(content));
    }
    crypto::SignedEvent send(const PairingMessage& message) { return send_text(encode_pairing_message(message)); }
    crypto::SignedEvent sign(std::uint16_t kind, std::vector<crypto::Tag> tags, std::string content) {
        return crypto::sign_event(m_secret_key.bytes(), {1'700'000'000, kind, std::move(tags), std::move(content)},
                                  1 << 20, m_random)
            .value();
    }

    PairingMessage open(const crypto::SignedEvent& event) const {
        const auto author = crypto::parse_public_key_hex(event.pubkey).value();
        const auto plaintext = crypto::nip44_decrypt(m_secret_key.bytes(), author, event.content).value();
        return decode_pairing_message(std::string(plaintext.begin(), plaintext.end())).value();
    }
};

inline constexpr std::string_view phone_secret_hex = "7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a";
inline constexpr std::string_view other_secret_hex = "0000000000000000000000000000000000000000000000000000000000000003";

// A fresh desktop session on a manual clock and a fixed wall clock, with a phone that knows it.
class PairingFixture : public ::testing::Test {
protected:
    PairingFixture() {
        auto made = pairing_session_new(std::string(relay_url), sources()).value();
        session = std::move(made.session);
        link = std::move(made.link);
        phone.emplace(session.ephemeral_public_key, phone_secret_hex);
    }

    PairingSources sources() {
        return {&clock, [this] { return unix_now; }, &random, &random};
    }

    Offer offer_for_session(std::optional<std::string> confirmation = std::nullopt) const {
        return Offer{text::hex_encode(session.session_id.bytes()), 1, std::move(confirmation)};
    }

    // Accepts an offer, in desktop-code mode when asked.
    void accept_offer(bool desktop_code_mode) {
        const auto confirmation = desktop_code_mode ? std::optional<std::string>("desktop-code-v1") : std::nullopt;
        ASSERT_TRUE(pairing_on_offer(session, phone->send(offer_for_session(confirmation))).has_value());
    }

    testing::ManualClock clock;
    std::uint64_t unix_now = 1'700'000'000;
    testing::SeededRandomSource random{7};
    PairingSession session;
    PairingLink link;
    std::optional<TestPhone> phone;
};

}  // namespace zuvo::pairing::test
