/*
 * Reads the JSON back into a signed event and verifies it, giving one error text for both kinds of
 * failure.
 */
#include "app/relay/client/outgoing_signature.hpp"

#include "core/crypto/event_signing.hpp"
#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay {

std::expected<void, std::string> verify_outgoing_signature(const nlohmann::json& event) {
    const auto signed_event = json::read_value<crypto::SignedEvent>(event);
    // The order matters: an empty read result must not be dereferenced.
    if (!signed_event || !crypto::verify_signed_event(*signed_event)) {
        return std::unexpected(std::string(invalid_outgoing_signature_error));
    }
    return {};
}

}  // namespace zuvo::app::relay
