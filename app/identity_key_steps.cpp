/*
 * Hands out the public key and signs log proofs by passing a callback to identity_run_blocking,
 * which supplies the secret and public key. For a proof, the target is checked against the
 * signed-in key first, and only then is the message put together, hashed and signed. Callers get a
 * result string or a fixed error text.
 */
#include "app/identity_key_steps.hpp"

#include <span>

#include "core/crypto/hashing.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app {
namespace {

constexpr std::string_view log_unavailable_text = "Log authorization unavailable";
constexpr std::string_view invalid_identity_text = "Invalid identity";

crypto::Digest sha256_of_text(std::string_view text) {
    return crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// 36 characters: "-" at 8, 13, 18 and 23, lowercase hexadecimal digits everywhere else.
bool is_lowercase_uuid(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
        const char character = text[index];
        const bool hex_digit =
            (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
        // A hyphen place accepts nothing but "-", and the other 32 places accept no "-" and no
        // capital. The UUID's version and variant digits are not looked at.
        if (hyphen_place ? character != '-' : !hex_digit) {
            return false;
        }
    }
    return true;
}

// Decides whether a proof may be signed: the same relay on both sides, a well-formed key that is
// not the signer's own, an id derived from key and relay, and a lowercase UUID as nonce.
bool is_signable_log_target(const LogProofTarget& target, const std::string& own_public_key) {
    if (target.target_relay != target.community_relay) {
        return false;
    }
    if (!text::is_lower_hex(target.pubkey, 64) || target.pubkey == own_public_key) {
        return false;
    }
    // The id is bound to key and relay: 64 digits, "-", then the 64 digits of the relay's SHA-256,
    // 129 characters in all. An id taken from another relay does not match.
    if (target.id != target.pubkey + "-" + text::hex_encode(sha256_of_text(target.community_relay))) {
        return false;
    }
    return is_lowercase_uuid(target.nonce);
}

}  // namespace

std::expected<std::string, std::string> identity_viewer_key(const IdentityHost& host) {
    return identity_run_blocking(host, [](const SecretBytes&, const std::string& public_key) {
        return std::expected<std::string, std::string>(public_key);
    });
}

std::expected<std::string, std::string> identity_log_proof(const IdentityHost& host,
                                                           const LogProofTarget& target) {
    // The callback captures `target` and `host` by reference, so it must not be kept beyond this
    // call.
    return identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<std::string, std::string> {
            if (!is_signable_log_target(target, public_key)) {
                return std::unexpected(std::string(log_unavailable_text));
            }
            // The order, the ":" separators and the prefix are part of what is signed; changing
            // one of them changes the digest, and a verifier using the old form would reject the
            // signature.
            const std::string message = "zuvo-app:harness-log:v1:" + target.id + ":" + target.pubkey + ":" +
                                        target.community_relay + ":" + target.nonce;
            auto signature =
                crypto::schnorr_sign_digest(secret_key.bytes(), sha256_of_text(message), host.random());
            if (!signature) {
                // The signer's own error is dropped for this fixed text.
                return std::unexpected(std::string(invalid_identity_text));
            }
            return std::move(*signature);
        });
}

}  // namespace zuvo::app
