/*
 * Builds a relay's answers to a published event, for WebSocket and for HTTP, and reads the event
 * id that those answers name.
 */
#include "testing/relay/publish_receipt.hpp"

namespace zuvo::testing {

nlohmann::json publish_ok_message(const nlohmann::json& id, bool accepted, std::string message) {
    return nlohmann::json::array({"OK", id, accepted, std::move(message)});
}

ScriptedReply publish_receipt_reply(std::uint16_t status, const nlohmann::json& id, bool accepted,
                                    std::string message) {
    // Each inner pair starts with a text, so the JSON library builds an object here and not an
    // array of arrays.
    const nlohmann::json receipt = {
        {"event_id", id}, {"accepted", accepted}, {"message", std::move(message)}};
    return ScriptedReply::with_body(status, receipt.dump());
}

std::string published_event_id(const nlohmann::json& event) {
    if (event.is_object()) {
        const auto id = event.find("id");
        if (id != event.end() && id->is_string()) {
            return id->get<std::string>();
        }
    }
    return "";
}

}  // namespace zuvo::testing
