#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "app/identity/identity_key_steps.hpp"

namespace zuvo::app::relay::reminders {

// One fetched event as the person's reminder ({"eventId", "content"}): a verified kind-30300
// event of their own key with exactly one `d` tag, whose content (at most 65,536 bytes) opens to
// a payload of at most 16,384 bytes that meets the payload rules under its own status. Anything
// else is nothing, never a failure.
std::optional<nlohmann::json> decode_reminder_event(const identity::OwnRecordKeys& keys,
                                                    const nlohmann::json& event);

}  // namespace zuvo::app::relay::reminders
