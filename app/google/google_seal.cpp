/*
 * Encrypts a Google credential to an agent's key with the secret key of the person signed in, and
 * answers it behind the owner's public key. The coroutine moves the identity and the credential
 * into a job for the blocking pool, so the job doesn't depend on the coroutine's own parameters.
 * The job borrows the secret key for the length of one callback, where the owner check and the
 * encryption both happen.
 */
#include "app/google/google_seal.hpp"

#include "app/dispatch/blocking_work.hpp"
#include "core/crypto/nip44.hpp"
#include "core/json/json.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::app::google {
namespace {

std::expected<std::string, std::string> sealed_with_signed_in_key(const identity::IdentityHost& identity,
                                                                  const records::Credential& credential) {
    // A malformed agent key fails here, before the secret key is asked for.
    const auto agent = crypto::parse_public_key_hex(credential.agent);
    if (!agent) {
        return std::unexpected(std::string(seal_failed_text));
    }
    return identity::identity_run_blocking(
        identity,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<std::string, std::string> {
            // Compared inside the callback, so the key checked is the one handed over together
            // with the secret key that encrypts. A person who switched identity since the sign-in
            // began is refused.
            if (public_key != credential.owner) {
                return std::unexpected(std::string(seal_failed_text));
            }
            std::string plaintext = json::write(credential);
            auto payload = nip44_encrypt_for_google(secret_key.bytes(), *agent, plaintext);
            // The JSON holds the refresh token, so it is wiped before the result is looked at, on
            // failure as well as success.
            wipe_string(plaintext);
            if (!payload) {
                return std::unexpected(std::string(seal_failed_text));
            }
            return public_key + ":" + *payload;
        });
}

}  // namespace

std::expected<std::string, std::string> nip44_encrypt_for_google(std::span<const std::uint8_t> secret_key,
                                                                 const crypto::PublicKey& peer,
                                                                 std::string_view plaintext) {
    platform::SystemRandomSource random;
    return crypto::nip44_encrypt(secret_key, peer, plaintext, random);
}

boost::asio::awaitable<std::expected<std::string, std::string>> seal_google_credential(
    identity::IdentityHost identity, boost::asio::any_io_executor blocking, records::Credential credential) {
    auto sealing = dispatch::run_on_blocking_pool(
        std::move(blocking), [identity = std::move(identity), credential = std::move(credential)] {
            return sealed_with_signed_in_key(identity, credential);
        });
    auto sealed = co_await std::move(sealing);
    // The outer result tells whether the blocking job ran and the inner one whether sealing
    // worked. The identity's own error text is replaced too.
    if (!sealed || !*sealed) {
        co_return std::unexpected(std::string(seal_failed_text));
    }
    co_return std::move(**sealed);
}

}  // namespace zuvo::app::google
