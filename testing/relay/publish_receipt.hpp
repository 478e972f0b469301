#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// How a relay answers a published event: on a WebSocket ["OK", id, accepted, message]; over HTTP
// (POST "/events") a JSON receipt {"event_id", "accepted", "message"} with the status. The message
// is "" for an accepted event, else a machine-readable refusal ("invalid: ...", "blocked: ...").
nlohmann::json publish_ok_message(const nlohmann::json& id, bool accepted, std::string message);
ScriptedReply publish_receipt_reply(std::uint16_t status, const nlohmann::json& id, bool accepted,
                                    std::string message);

// The id a receipt names for a published event: its "id" when that is a text, else "".
std::string published_event_id(const nlohmann::json& event);

}  // namespace zuvo::testing
