/*
 * Defines the messages of a huddle session and the single variant that carries them. Each
 * alternative describes its own fields, and the description of HuddleUpdate adds the tag, from
 * which encode_huddle_update writes the text. A new kind of message needs its struct, a place in
 * the variant and a tag.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// What a huddle session sends on its `updates` channel, told apart by `type`, written first.
struct HuddleConnected {
    std::string room;
    std::vector<std::string> participants;

    friend bool operator==(const HuddleConnected&, const HuddleConnected&) = default;

    static constexpr auto json_description =
        json::record("Connected", json::field("room", &HuddleConnected::room),
                     json::field("participants", &HuddleConnected::participants));
};

struct HuddleParticipants {
    // The message does not mark who was added or removed; it holds just the list.
    std::vector<std::string> participants;

    friend bool operator==(const HuddleParticipants&, const HuddleParticipants&) = default;

    static constexpr auto json_description =
        json::record("Participants", json::field("participants", &HuddleParticipants::participants));
};

struct HuddlePresence {
    bool connected = false;

    friend bool operator==(const HuddlePresence&, const HuddlePresence&) = default;

    static constexpr auto json_description =
        json::record("Presence", json::field("connected", &HuddlePresence::connected));
};

struct HuddleEnded {
    // An absent error is written as null, as the field is not marked omitted_when_absent.
    std::optional<std::string> error;

    friend bool operator==(const HuddleEnded&, const HuddleEnded&) = default;

    static constexpr auto json_description = json::record("Ended", json::field("error", &HuddleEnded::error));
};

using HuddleUpdate = std::variant<HuddleConnected, HuddleParticipants, HuddlePresence, HuddleEnded>;

// Found by argument-dependent lookup through the alternatives' namespace.
constexpr auto json_description(json::Type<HuddleUpdate>) {
    // The text given to each variant is the tag in the JSON, distinct from the record's name: a
    // HuddlePresence with connected true becomes {"type":"presence","connected":true}.
    return json::tagged<HuddleUpdate>("HuddleUpdate", "type", json::variant<HuddleConnected>("connected"),
                                      json::variant<HuddleParticipants>("participants"),
                                      json::variant<HuddlePresence>("presence"),
                                      json::variant<HuddleEnded>("ended"));
}

std::string encode_huddle_update(const HuddleUpdate& update);

}  // namespace zuvo::app::records
