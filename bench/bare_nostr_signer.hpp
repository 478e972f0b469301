/*
 * Signs Nostr events with one fixed key and can wrap such an event as an HTTP authorisation header
 * line. The constructor derives the key pair and the hex public key once, and later calls only
 * read them. authorization_line hashes the body, draws a nonce, passes both with the URL to
 * signed_event and base64-encodes the JSON that comes back. A secret the library rejects aborts
 * the program in the constructor, whereas a failed signature or random draw reaches the caller as
 * an empty optional.
 */
#pragma once

// The bare libraries signing Nostr events as a program without Zuvo would: libsecp256k1 with a
// key pair made once, OpenSSL's SHA-256, base64 and random bytes, and nlohmann's JSON, whose
// objects write their members sorted.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::bench {

class BareNostrSigner {
public:
    explicit BareNostrSigner(std::span<const std::uint8_t, 32> secret)
        : m_context(secp256k1_context_create(SECP256K1_CONTEXT_NONE)) {
        secp256k1_xonly_pubkey public_key;
        std::array<unsigned char, 32> serialised{};
        // Each step needs the one before it: the pair, its x-only public key, then that key's 32
        // bytes. A secret that is zero or not below the curve order makes the first step fail.
        if (secp256k1_keypair_create(m_context, &m_keypair, secret.data()) != 1 ||
            secp256k1_keypair_xonly_pub(m_context, &public_key, nullptr, &m_keypair) != 1 ||
            secp256k1_xonly_pubkey_serialize(m_context, serialised.data(), &public_key) != 1) {
            std::abort();
        }
        m_public_key = lowercase_hex(serialised);
    }
    ~BareNostrSigner() {
        // m_keypair contains the secret key, and a plain memset on an object about to die may be
        // optimised away.
        OPENSSL_cleanse(&m_keypair, sizeof m_keypair);
        secp256k1_context_destroy(m_context);
    }
    // The object owns a raw context pointer, so a copy would destroy the same context twice.
    BareNostrSigner(const BareNostrSigner&) = delete;
    BareNostrSigner& operator=(const BareNostrSigner&) = delete;

    // The signed event's compact JSON, stamped now; nothing when signing failed.
    std::optional<std::string> signed_event(int kind, const nlohmann::json& tags, std::string_view content) {
        // Read once, since the same value goes into the hashed array and into the event; two reads
        // could straddle a second and leave the id not matching.
        const auto created_at = static_cast<std::uint64_t>(std::time(nullptr));
        const std::string canonical =
            nlohmann::json::array({0, m_public_key, created_at, kind, tags, content}).dump();
        std::array<unsigned char, 32> id{};
        SHA256(reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), id.data());
        std::array<unsigned char, 32> auxiliary{};
        std::array<unsigned char, 64> signature{};
        if (secp256k1_schnorrsig_sign32(m_context, signature.data(), id.data(), &m_keypair,
                                        auxiliary.data()) != 1) {
            return std::nullopt;
        }
        return nlohmann::json{
            {"content", content}, {"created_at", created_at}, {"id", lowercase_hex(id)},
            {"kind", kind},       {"pubkey", m_public_key},   {"sig", lowercase_hex(signature)},
            {"tags", tags}}
            .dump();
    }

    // The header line of a POST's kind 27235 authorisation: "Authorization: Nostr " and the
    // standard base64 of the event over the URL and the body's SHA-256, with a random nonce.
    std::optional<std::string> authorization_line(std::string_view url, std::string_view body) {
        std::array<unsigned char, 32> digest{};
        SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data());
        std::array<unsigned char, 16> nonce{};
        if (RAND_bytes(nonce.data(), nonce.size()) != 1) {
            return std::nullopt;
        }
        const nlohmann::json tags = {{"u", url},
                                     {"method", "POST"},
                                     {"payload", lowercase_hex(digest)},
                                     {"nonce", lowercase_hex(nonce)}};
        const auto event = signed_event(27235, tags, "");
        if (!event) {
            return std::nullopt;
        }
        std::string line(std::string_view("Authorization: Nostr "));
        const std::size_t prefix = line.size();
        // Each started group of 3 bytes becomes 4 characters, and EVP_EncodeBlock adds a NUL,
        // hence the extra 1. A 400-byte event needs 4 * 134 + 1 = 537 characters after the prefix,
        // and the later resize keeps 536.
        line.resize(prefix + 4 * ((event->size() + 2) / 3) + 1);
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line.data() + prefix),
                                            reinterpret_cast<const unsigned char*>(event->data()),
                                            static_cast<int>(event->size()));
        line.resize(prefix + static_cast<std::size_t>(written));
        return line;
    }

private:
    static std::string lowercase_hex(std::span<const unsigned char> bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(bytes.size() * 2);
        for (const unsigned char byte : bytes) {
            // High half first: 0xAF gives 'a' from 10, then 'f' from 15.
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 15]);
        }
        return text;
    }

    secp256k1_context* m_context;
    secp256k1_keypair m_keypair{};
    std::string m_public_key;
};

}  // namespace zuvo::bench
