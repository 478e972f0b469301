/*
 * Decrypts a payload with the agent's secret and the sender's public key, and returns it only if
 * it is valid UTF-8 text.
 */
#include "agent-controller/secret/sealed_message.hpp"

#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::agent_controller::secret {

std::expected<std::string, std::string> agent_nip44_decrypt_from(const AgentKey& key,
                                                                 std::string_view sender_public_key,
                                                                 std::string_view payload) {
    // This error is passed on unchanged because it concerns the agent's own key, not the payload.
    const auto secret_key = agent_secret_key(key.secret.bytes());
    if (!secret_key) {
        return std::unexpected(secret_key.error());
    }
    const auto refused = [] { return std::unexpected(std::string(invalid_sealed_message_text)); };
    const auto sender = crypto::parse_public_key_hex(sender_public_key);
    if (!sender) {
        return refused();
    }
    const auto plaintext = crypto::nip44_decrypt(secret_key->bytes(), *sender, payload);
    if (!plaintext) {
        return refused();
    }
    std::string text(plaintext->begin(), plaintext->end());
    // Successful decryption yields arbitrary bytes, so the encoding is checked before callers
    // receive them as text.
    if (!text::is_valid_utf8(text)) {
        return refused();
    }
    return text;
}

}  // namespace zuvo::agent_controller::secret
