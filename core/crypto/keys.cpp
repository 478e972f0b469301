/*
 * Creates, checks and converts secp256k1 keys between raw bytes and hexadecimal text. Secret keys
 * travel in SecretBytes and failures come back as fixed texts, so no key material enters an error.
 * Curve checks are left to libsecp256k1 through one shared context. Generating a pair draws a
 * valid secret, derives its x-only public key, then writes both as hexadecimal.
 */
#include "core/crypto/keys.hpp"

#include <secp256k1_extrakeys.h>

#include <openssl/crypto.h>

#include "core/crypto/secp256k1_context.hpp"
#include "core/text/hex.hpp"

namespace zuvo::crypto {
namespace {

// Reads 64 hexadecimal digits into 32 bytes without any copy that is not wiped.
bool read_hex_into(std::string_view text, std::span<std::uint8_t, 32> bytes) {
    // With exactly 64 characters, the highest index read below is 2 * 31 + 1 = 63.
    if (text.size() != 64) {
        return false;
    }
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const int high = text::hex_digit_value(text[2 * index]);
        const int low = text::hex_digit_value(text[2 * index + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // The first digit is the high half: "a7" gives 10 and 7, so 10 << 4 | 7 = 167. A bad digit
        // later on leaves the earlier bytes written, so callers must drop the buffer when this
        // returns false.
        bytes[index] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace

bool is_valid_secret_key(std::span<const std::uint8_t> secret_key) {
    // The size is tested first because the library reads 32 bytes from the bare pointer.
    return secret_key.size() == 32 &&
           secp256k1_ec_seckey_verify(secp256k1_shared_context(), secret_key.data());
}

std::expected<PublicKey, std::string> derive_public_key(std::span<const std::uint8_t> secret_key) {
    if (secret_key.size() != 32) {
        return std::unexpected(std::string(invalid_secret_key_text));
    }
    const secp256k1_context* context = secp256k1_shared_context();
    secp256k1_keypair keypair;
    secp256k1_xonly_pubkey xonly;
    PublicKey public_key;
    // The chain stops at the first failure. Creating the key pair is the step that refuses zero
    // and values not below the group order.
    const bool derived = secp256k1_keypair_create(context, &keypair, secret_key.data()) &&
                         secp256k1_keypair_xonly_pub(context, &xonly, nullptr, &keypair) &&
                         secp256k1_xonly_pubkey_serialize(context, public_key.data(), &xonly);
    // The key pair contains the secret key, so it is wiped before the branch, on success and
    // failure alike.
    OPENSSL_cleanse(&keypair, sizeof keypair);
    if (!derived) {
        return std::unexpected(std::string(invalid_secret_key_text));
    }
    return public_key;
}

std::expected<std::string, std::string> public_key_hex(std::span<const std::uint8_t> secret_key) {
    const auto public_key = derive_public_key(secret_key);
    if (!public_key) {
        return std::unexpected(public_key.error());
    }
    return text::hex_encode(*public_key);
}

bool is_valid_public_key(const PublicKey& public_key) {
    secp256k1_xonly_pubkey parsed;
    return secp256k1_xonly_pubkey_parse(secp256k1_shared_context(), &parsed, public_key.data());
}

std::expected<PublicKey, std::string> parse_public_key_hex(std::string_view text) {
    PublicKey public_key;
    if (!read_hex_into(text, public_key) || !is_valid_public_key(public_key)) {
        return std::unexpected("Invalid public key");
    }
    return public_key;
}

std::expected<SecretBytes, std::string> parse_secret_key_hex(std::string_view text) {
    SecretBytes secret_key(32);
    // Only the digits are checked: 64 zeros are accepted here although they are no valid scalar.
    // That is settled by is_valid_secret_key or derive_public_key.
    if (!read_hex_into(text, std::span<std::uint8_t, 32>(secret_key.data(), 32))) {
        return std::unexpected(std::string(invalid_secret_key_text));
    }
    return secret_key;
}

std::expected<SecretBytes, std::string> generate_secret_key(RandomSource& random) {
    // An invalid draw has a chance of about 2^-128; many in a row mean the source is broken.
    constexpr int attempts = 64;
    SecretBytes secret_key(32);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // A failing source ends the loop at once, while an invalid scalar only costs one attempt;
        // both lead to the same error text.
        if (!random.fill(secret_key.mutable_bytes())) {
            break;
        }
        if (is_valid_secret_key(secret_key.bytes())) {
            return secret_key;
        }
    }
    return std::unexpected(std::string(random_source_failed_text));
}

std::expected<KeyPairTexts, std::string> generate_key_pair_texts(RandomSource& random) {
    auto secret_key = generate_secret_key(random);
    if (!secret_key) {
        return std::unexpected(secret_key.error());
    }
    auto public_key_text = public_key_hex(secret_key->bytes());
    if (!public_key_text) {
        return std::unexpected(public_key_text.error());
    }
    // The text is as secret as the key, so the digits are written straight into SecretBytes,
    // without passing through an ordinary string.
    SecretBytes secret_key_text(64);
    for (std::size_t index = 0; index < 32; ++index) {
        const std::uint8_t byte = secret_key->data()[index];
        secret_key_text.data()[2 * index] = static_cast<std::uint8_t>(text::lower_hex_digits[byte >> 4]);
        secret_key_text.data()[2 * index + 1] =
            static_cast<std::uint8_t>(text::lower_hex_digits[byte & 0x0f]);
    }
    return KeyPairTexts{std::move(*public_key_text), std::move(secret_key_text)};
}

}  // namespace zuvo::crypto
