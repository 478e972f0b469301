/*
 * Compares the key named in the event with the one the identity reports, and runs the signature
 * check only once they match. A failed key lookup keeps its own error text.
 */
#include "app/relay/client/verify_relay_http_event.hpp"

namespace zuvo::app::relay {

boost::asio::awaitable<std::expected<void, std::string>> verify_relay_http_event(
    nlohmann::json event, std::shared_ptr<RelayEventSigner> identity,
    OutgoingSignatureCheck check_signature) {
    // Stays null without a text `pubkey`. It points into `event`, which the coroutine holds by
    // value, so it survives the await.
    const nlohmann::json* pubkey = nullptr;
    if (event.is_object()) {
        const auto member = event.find("pubkey");
        if (member != event.end() && member->is_string()) {
            pubkey = &*member;
        }
    }
    auto asking = identity->public_key();
    auto signed_in = co_await std::move(asking);
    if (!signed_in) {
        co_return std::unexpected(std::move(signed_in.error()));
    }
    if (pubkey == nullptr || pubkey->get_ref<const std::string&>() != *signed_in) {
        co_return std::unexpected(std::string(invalid_outgoing_signature_error));
    }
    co_return check_signature(event);
}

}  // namespace zuvo::app::relay
