/*
 * Wraps the crypto layer's key parsing, generation and encoding so that a failure leaves as one
 * fixed text for the person. The reason the crypto call gives is dropped at this point. The
 * functions share no state and need no order of calls.
 */
#include "app/identity/account_keys.hpp"

#include "core/crypto/nip19.hpp"

namespace zuvo::app::identity {

std::expected<SecretBytes, std::string> parse_account_key_hex(std::string_view text) {
    auto secret_key = crypto::parse_secret_key_hex(text);
    if (!secret_key) {
        return std::unexpected(std::string(unverified_account_text));
    }
    return secret_key;
}

std::expected<crypto::KeyPairTexts, std::string> generate_account_keys(crypto::RandomSource& random) {
    auto keys = crypto::generate_key_pair_texts(random);
    if (!keys) {
        return std::unexpected(std::string(account_creation_failed_text));
    }
    return keys;
}

std::expected<SecretBytes, std::string> parse_saved_nsec(std::string_view text) {
    auto secret_key = crypto::parse_nsec(text);
    if (!secret_key) {
        return std::unexpected(std::string(damaged_saved_account_text));
    }
    return secret_key;
}

std::expected<SecretBytes, std::string> encode_private_key(std::span<const std::uint8_t> secret_key) {
    // The length is checked first because it has a text of its own: 31 bytes give
    // `unusable_key_text`, while 32 bytes that fail to encode give
    // `private_key_encoding_failed_text`.
    if (secret_key.size() != 32) {
        return std::unexpected(std::string(unusable_key_text));
    }
    auto nsec = crypto::encode_nsec(secret_key);
    if (!nsec) {
        return std::unexpected(std::string(private_key_encoding_failed_text));
    }
    return nsec;
}

}  // namespace zuvo::app::identity
