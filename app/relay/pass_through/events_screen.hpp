#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::relay::pass_through {

// What the general relay door does with an event posted to "/events", by its kind.
enum class EventsScreen {
    // No kind, or a kind without a rule: sent as it is.
    Unscreened,
    // 41010: direct-message channel requests go out only through their own command.
    DirectMessageRequest,
    // 9002, 9008, 9021, 9022, 9035, 9036, 41012: channel changes go out only through theirs.
    ChannelPublication,
    // 30078: a sidebar preference or a channel kit, sealed to the person.
    PrivateRecord,
    // 30300: a reminder, sealed to the person.
    Reminder,
    // 9007: a channel creation.
    ChannelCreation,
};

struct PostedEvent {
    nlohmann::json event;
    std::optional<std::uint16_t> kind;
    EventsScreen screen = EventsScreen::Unscreened;
};

// Reads a body posted to "/events". The relay receives the body's own bytes, so it is read with
// the reader that refuses a repeated key at any depth: a body that two readers could take two
// ways never passes. The kind is the body's `kind` member when the body is an object and that
// member is a number; "Invalid relay request body" when the body is no JSON, or when its kind is
// a number other than an unsigned 16-bit integer written as one (41010.0, 4.101e4, 70000, -1).
std::expected<PostedEvent, std::string> read_posted_event(std::string_view body);

// The value of the first tag that is an array of "d" and a sidebar preference key, if any.
std::optional<std::string> sidebar_preference_of(const nlohmann::json& event);

}  // namespace zuvo::app::relay::pass_through
