#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_sealing.hpp"
#include "pairing/messages/pairing_message.hpp"
#include "testing/test_keys.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::testing {

// The receiving side, made of core's primitives: it seals to the desktop's key and opens what the
// desktop sealed for it. (The independent phone is node/pairing_phone.mjs.)
class PairingTestPhone {
    SecretBytes m_secret_key;
    crypto::PublicKey m_desktop_key;
    SeededRandomSource m_random{99};

public:
    crypto::PublicKey public_key;
    std::string public_key_hex;

    PairingTestPhone(const crypto::PublicKey& desktop_key, std::string_view secret_hex)
        : m_secret_key(secret_from_hex(secret_hex)),
          m_desktop_key(desktop_key),
          public_key(crypto::derive_public_key(m_secret_key.bytes()).value()),
          public_key_hex(text::hex_encode(public_key)) {}

    // A pairing event whose content is the text sealed to the desktop.
    crypto::SignedEvent send_text(std::string_view plaintext) {
        std::string content =
            crypto::nip44_encrypt(m_secret_key.bytes(), m_desktop_key, plaintext, m_random).value();
        return sign(pairing::pairing_event_kind, {{"p", text::hex_encode(m_desktop_key)}},
                    std::move(content));
    }
    crypto::SignedEvent send(const pairing::PairingMessage& message) {
        return send_text(pairing::encode_pairing_message(message));
    }
    // Any event signed by the phone's key.
    crypto::SignedEvent sign(std::uint16_t kind, std::vector<crypto::Tag> tags, std::string content) {
        return crypto::sign_event(m_secret_key.bytes(),
                                  {1'700'000'000, kind, std::move(tags), std::move(content)}, 1 << 20,
                                  m_random)
            .value();
    }

    pairing::PairingMessage open(const crypto::SignedEvent& event) const {
        const auto author = crypto::parse_public_key_hex(event.pubkey).value();
        const auto plaintext = crypto::nip44_decrypt(m_secret_key.bytes(), author, event.content).value();
        return pairing::decode_pairing_message(std::string(plaintext.begin(), plaintext.end())).value();
    }
};

}  // namespace zuvo::testing
