/*
 * Makes agent keys from random bytes or from stored text, and writes them back as hexadecimal.
 * Both ways in end with a valid 32-byte secret from which the public key and the signing pair are
 * derived, so the three parts of an AgentKey belong together. Reading also compares the derived
 * public key with the one the caller expects.
 */
#include "agent-controller/secret/agent_key.hpp"

#include <openssl/crypto.h>

#include <vector>

#include "core/crypto/keys.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/bech32.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::secret {
namespace {

constexpr std::size_t hex_secret_length = 64;
// The prefix "nsec1" takes 5 characters, 32 bytes in groups of five bits take 52, and the checksum
// takes 6: 63 in all.
constexpr std::size_t nsec_length = 63;

std::unexpected<std::string> malformed() {
    return std::unexpected(std::string(malformed_agent_key_text));
}

void wipe(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) {
        // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be
        // optimized away.
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
}

// The 32 bytes of an nsec text; every intermediate copy is wiped.
std::expected<SecretBytes, std::string> decode_nsec(std::string_view text) {
    if (!text.starts_with("nsec1")) {
        return malformed();
    }
    auto parts = text::bech32_decode(text);
    if (!parts) {
        return malformed();
    }
    // The 52 groups hold 260 bits for a 256-bit key, so four bits are left over; requiring them to
    // be zero leaves one accepted spelling for each key.
    auto bytes = text::bech32_values_to_bytes(parts->values, text::TrailingBits::MustBeZero);
    // Wiped before the result is checked, so the refusal below leaves no copy here either.
    wipe(parts->values);
    if (!bytes || bytes->size() != 32 || parts->human_readable_part != "nsec") {
        if (bytes) {
            wipe(*bytes);
        }
        return malformed();
    }
    // The secret must take the bytes before the next line wipes them.
    SecretBytes secret{std::span<const std::uint8_t>(*bytes)};
    wipe(*bytes);
    return secret;
}

// The length alone picks the form, so a text of 64 characters is never tried as nsec, nor one of
// 63 as hexadecimal.
std::expected<SecretBytes, std::string> decode_secret_text(std::string_view text) {
    if (text.size() == hex_secret_length) {
        auto secret = crypto::parse_secret_key_hex(text);
        if (!secret) {
            return malformed();
        }
        return secret;
    }
    if (text.size() == nsec_length) {
        return decode_nsec(text);
    }
    return malformed();
}

}  // namespace

std::expected<AgentKey, std::string> generate_agent_key(crypto::RandomSource& random) {
    SecretBytes secret(32);
    // A refused draw is overwritten whole by the next one. Drawing again, instead of adjusting the
    // bytes, keeps all valid keys equally likely.
    do {
        if (!random.fill(secret.mutable_bytes())) {
            return std::unexpected(std::string(random_source_unavailable_text));
        }
    } while (!crypto::is_valid_secret_key(secret.bytes()));
    auto pubkey = crypto::public_key_hex(secret.bytes());
    auto key_pair = crypto::schnorr_key_pair(secret.bytes());
    if (!pubkey || !key_pair) {
        return std::unexpected(std::string(invalid_agent_key_text));
    }
    return AgentKey{std::move(*pubkey), std::move(secret), std::move(*key_pair)};
}

std::expected<AgentKey, std::string> parse_agent_secret(std::string_view secret_text,
                                                        std::string_view expected_pubkey) {
    auto secret = decode_secret_text(secret_text);
    if (!secret) {
        return std::unexpected(secret.error());
    }
    if (!crypto::is_valid_secret_key(secret->bytes())) {
        return malformed();
    }
    auto pubkey = crypto::public_key_hex(secret->bytes());
    if (!pubkey) {
        return malformed();
    }
    // Compared before the key pair is made, so a wrong key does not cost that work. The comparison
    // is exact, so an expected key with uppercase digits does not match.
    if (*pubkey != expected_pubkey) {
        return std::unexpected(std::string(mismatched_agent_key_text));
    }
    auto key_pair = crypto::schnorr_key_pair(secret->bytes());
    if (!key_pair) {
        return malformed();
    }
    return AgentKey{std::move(*pubkey), std::move(*secret), std::move(*key_pair)};
}

SecretBytes agent_secret_hex(const AgentKey& key) {
    SecretBytes written(key.secret.size() * 2);
    for (std::size_t index = 0; index < key.secret.size(); ++index) {
        const std::uint8_t byte = key.secret.data()[index];
        // The high half of the byte comes first: 0xAF is written as 'a' and then 'f'.
        written.data()[2 * index] = static_cast<std::uint8_t>(text::lower_hex_digits[byte >> 4]);
        written.data()[2 * index + 1] = static_cast<std::uint8_t>(text::lower_hex_digits[byte & 0x0F]);
    }
    return written;
}

std::expected<SecretBytes, std::string> agent_secret_key(std::span<const std::uint8_t> secret) {
    if (!crypto::is_valid_secret_key(secret)) {
        return std::unexpected(std::string(invalid_agent_key_text));
    }
    return SecretBytes(secret);
}

}  // namespace zuvo::agent_controller::secret
