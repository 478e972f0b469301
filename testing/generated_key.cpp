/*
 * Makes key pairs in two steps: generate_key draws a secret and moves it into key_of_secret, which
 * derives the public key, so new and kept secrets share one path and failures come back as error
 * text.
 */
#include "testing/generated_key.hpp"

#include "core/crypto/keys.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::testing {

std::expected<GeneratedKey, std::string> generate_key() {
    platform::SystemRandomSource random;
    auto secret = crypto::generate_secret_key(random);
    if (!secret) {
        return std::unexpected(secret.error());
    }
    return key_of_secret(std::move(*secret));
}

std::expected<GeneratedKey, std::string> key_of_secret(SecretBytes secret) {
    auto key = crypto::public_key_hex(secret.bytes());
    if (!key) {
        return std::unexpected(key.error());
    }
    return GeneratedKey{std::move(secret), std::move(*key)};
}

}  // namespace zuvo::testing
