/*
 * Turns one unsigned room event into a judged relay answer: sign, check the signer, build the
 * request, post it, read the receipt. Each step returns its error at once, so nothing is posted
 * unless signing and both checks succeeded.
 */
#include "app/relay/huddle/publish_huddle_room.hpp"

#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "app/relay/huddle/huddle_room_events.hpp"
#include "app/relay/huddle/relay_receipt.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/expected_macros.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::relay::huddle {

boost::asio::awaitable<std::expected<void, std::string>> publish_huddle_room(crypto::EventTemplate event,
                                                                             const HuddleRelay& relay,
                                                                             std::string_view community,
                                                                             std::string_view viewer) {
    // Read before the event is moved into signing, because the receipt messages need the action
    // after that.
    const std::string action(huddle_action_text(event.kind));
    // Copies, because the views could dangle once the coroutine suspends and its caller goes on.
    const std::string owned_community(community);
    const std::string owned_viewer(viewer);
    ZUVO_CO_ASSIGN_OR_RETURN(const crypto::SignedEvent signed_event,
                             co_await relay.identity->sign_event(std::move(event)));
    // The identity signs with its present key, which need not be the one the huddle was opened
    // with; the event must not go out under another person's key.
    if (signed_event.pubkey != owned_viewer) {
        co_return std::unexpected(std::string(identity_changed_error));
    }
    if (signed_event.id.empty()) {
        co_return std::unexpected(std::string(invalid_signed_huddle_event_error));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(url::Url url, relay_request_route(owned_community, "/events", "POST"));
    RelayRequest request{std::move(url),
                         "POST",
                         json::dump(crypto::signed_event_json(signed_event)),
                         relay.identity,
                         huddle_receipt_limit,
                         RelayAuthorization::Signed};
    ZUVO_CO_ASSIGN_OR_RETURN(const RelayResponse answer,
                             co_await relay_authenticated_request(*relay.client, std::move(request)));
    // Matching on the signed id keeps a receipt for some other event from counting as success.
    co_return read_relay_receipt(answer.status, answer.body, signed_event.id, action);
}

}  // namespace zuvo::app::relay::huddle
