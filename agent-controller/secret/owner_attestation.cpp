/*
 * Decides whether a saved attestation from an owner covers a given agent key. The checks run from
 * cheap to costly: text size, JSON shape, field formats, owner key, then the signature over a
 * message rebuilt from the fields, stopping at the first refusal.
 */
#include "agent-controller/secret/owner_attestation.hpp"

#include <algorithm>
#include <vector>

#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/failure.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::secret {
namespace {

constexpr std::size_t attestation_limit = 4096;
constexpr std::string_view signed_prefix = "nostr:agent-auth:";

}  // namespace

std::expected<void, std::string> verify_owner_attestation(std::string_view attestation,
                                                          std::string_view agent_public_key) {
    if (attestation.size() > attestation_limit) {
        return failure(attestation_too_large_text);
    }
    const auto elements = json::read_text<std::vector<std::string>>(attestation);
    if (!elements) {
        return failure(malformed_attestation_text);
    }
    // The count is tested first so the indexing stays in range. An agent key naming itself as
    // owner is refused too.
    if (elements->size() != 4 || (*elements)[0] != "auth" || !text::is_lower_hex((*elements)[1], 64) ||
        (*elements)[1] == agent_public_key || !text::is_lower_hex((*elements)[3], 128)) {
        return failure(malformed_attestation_text);
    }
    const std::string& conditions = (*elements)[2];
    const auto owner = crypto::parse_public_key_hex((*elements)[1]);
    if (!owner) {
        return failure(invalid_attestation_owner_text);
    }
    // The 128 hexadecimal digits checked above decode to 64 bytes, which is why the result is used
    // without a test.
    const auto signature_bytes = text::hex_decode((*elements)[3]);
    crypto::Signature signature{};
    std::copy_n(signature_bytes->begin(), signature.size(), signature.begin());
    std::string message(signed_prefix);
    message += agent_public_key;
    message += ':';
    message += conditions;
    const crypto::Digest digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    if (!crypto::schnorr_verify(*owner, digest, signature)) {
        return failure(unauthorized_agent_key_text);
    }
    // Reached only with a valid signature, so this error means the owner did sign, but with
    // conditions that are not evaluated here.
    if (!conditions.empty()) {
        return failure(conditional_attestation_text);
    }
    return {};
}

}  // namespace zuvo::agent_controller::secret
