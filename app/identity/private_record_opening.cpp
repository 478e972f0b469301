/*
 * Opens records the person sealed to themselves and recognises the tag that names a read-state
 * record. Content goes from base64 to a version check to NIP-44 decryption, and the stricter
 * opening adds a UTF-8 check on top of the JSON one. The conversation key is passed in, so one
 * derivation can serve a whole batch.
 */
#include "app/identity/private_record_opening.hpp"

#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::identity {
namespace {

constexpr std::uint8_t nip44_version = 2;

// Base64, version, decryption and UTF-8 failures share this text, so a caller cannot tell which
// step refused.
std::unexpected<std::string> refuse_record() {
    return std::unexpected(std::string(invalid_encrypted_record_error));
}

}  // namespace

bool is_read_state_d_tag(std::string_view text) {
    constexpr std::string_view prefix = "read-state:";
    // The prefix is 11 bytes, so only a 43-byte text passes the size test, and substr is reached
    // only when the prefix is there.
    return text.size() == prefix.size() + 32 && text.starts_with(prefix) &&
           text::is_lower_hex(text.substr(prefix.size()), 32);
}

std::expected<SecretBytes, std::string> own_conversation_key(const SecretBytes& secret_key) {
    // The person's own public key stands in for the other party's, so sealing and opening use the
    // same key.
    const auto own_key = crypto::derive_public_key(secret_key.bytes());
    if (!own_key) {
        return std::unexpected(own_key.error());
    }
    return crypto::nip44_conversation_key(secret_key.bytes(), *own_key);
}

std::expected<std::string, std::string> decrypt_nip44_json_record(
    std::span<const std::uint8_t, 32> conversation_key, std::string_view content) {
    // The padded reader takes only the canonical spelling: whole groups of four, the padding
    // the length asks for and no stray bits in the last digit.
    auto payload = text::base64_decode(content, text::Base64Alphabet::Standard, text::Base64Padding::Padded);
    if (!payload) {
        return refuse_record();
    }
    // The empty test must come first, because front() on an empty payload is undefined.
    if (payload->empty() || payload->front() != nip44_version) {
        return refuse_record();
    }
    auto plaintext = crypto::nip44_decrypt_payload(conversation_key, std::move(*payload));
    if (!plaintext) {
        return refuse_record();
    }
    return std::string(plaintext->begin(), plaintext->end());
}

std::expected<std::string, std::string> decrypt_nip44_record(
    std::span<const std::uint8_t, 32> conversation_key, std::string_view content) {
    auto text = decrypt_nip44_json_record(conversation_key, content);
    // A refusal from the inner opening skips this check and is returned as it is.
    if (text && !text::is_valid_utf8(*text)) {
        return refuse_record();
    }
    return text;
}

}  // namespace zuvo::app::identity
