#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/relay/client/outgoing_signature.hpp"
#include "app/relay/client/relay_event_signer.hpp"

namespace zuvo::app::relay {

// Checks a signed event's id and signature; "Invalid outgoing signature" for any failure
// (`verify_outgoing_signature`, or a stand-in of a test).
using OutgoingSignatureCheck = std::function<std::expected<void, std::string>(const nlohmann::json& event)>;

// Accepts an event about to be posted only when its `pubkey` is byte for byte the signed-in
// key and `check_signature` accepts it. The identity is asked for its key first, even when the
// event has no `pubkey`.
boost::asio::awaitable<std::expected<void, std::string>> verify_relay_http_event(
    nlohmann::json event, std::shared_ptr<RelayEventSigner> identity, OutgoingSignatureCheck check_signature);

}  // namespace zuvo::app::relay
