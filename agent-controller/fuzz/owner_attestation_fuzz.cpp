// Any bytes as an owner attestation: one of its failure texts, never an acceptance, since no
// input can carry a valid signature over a key the fuzzer does not know.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent-controller/secret/owner_attestation.hpp"

namespace secret = zuvo::agent_controller::secret;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto verified = secret::verify_owner_attestation(
        text, "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    if (verified) {
        std::abort();
    }
    const std::string_view failure = verified.error();
    if (failure != secret::attestation_too_large_text && failure != secret::malformed_attestation_text &&
        failure != secret::invalid_attestation_owner_text && failure != secret::unauthorized_agent_key_text &&
        failure != secret::conditional_attestation_text) {
        std::abort();
    }
    return 0;
}
