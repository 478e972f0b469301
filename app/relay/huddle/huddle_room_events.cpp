/*
 * Builds the unsigned templates of the events that create, announce, join and close a huddle room,
 * and words the action behind each kind. The caller passes the creation time, so the builders read
 * no clock and equal arguments give equal templates.
 */
#include "app/relay/huddle/huddle_room_events.hpp"

#include <nlohmann/json.hpp>

#include "core/json/writer.hpp"

namespace zuvo::app::relay::huddle {

crypto::EventTemplate build_huddle_room_event(std::string_view group, std::string_view parent,
                                              std::uint64_t created_at) {
    // The original chat is recorded only as the second line of "about": for the parent "abc" that
    // line reads "parent:abc". The "h" tag names the new room itself, not the chat.
    return {created_at,
            huddle_room_kind,
            {{"h", std::string(group)},
             {"name", "Huddle"},
             {"visibility", "private"},
             {"channel_type", "stream"},
             {"about", "Zuvo Huddle (zuvo.huddles/v1)\nparent:" + std::string(parent)},
             {"ttl", "3600"}},
            ""};
}

crypto::EventTemplate build_ephemeral_channel_event(std::uint16_t kind, std::string_view chat,
                                                    std::string_view room, std::uint64_t created_at) {
    // Written through the JSON writer rather than joined by hand, so that quotes in the room's id
    // are escaped.
    const nlohmann::json content = {{"ephemeral_channel_id", std::string(room)}};
    return {created_at, kind, {{"h", std::string(chat)}}, json::dump(content)};
}

crypto::EventTemplate build_room_member_event(std::string_view group, std::string_view public_key,
                                              std::uint64_t created_at) {
    return {created_at, room_member_kind, {{"h", std::string(group)}, {"p", std::string(public_key)}}, ""};
}

crypto::EventTemplate build_room_close_event(std::string_view group, std::uint64_t created_at) {
    return {created_at, room_close_kind, {{"h", std::string(group)}, {"archived", "true"}}, ""};
}

std::string_view huddle_action_text(std::uint16_t kind) {
    // The texts are literals, so the returned view stays valid; a kind without a case gets the
    // general wording.
    switch (kind) {
        case huddle_room_kind:
            return "create the Huddle room";
        case room_member_kind:
            return "confirm Huddle chat membership";
        case ephemeral_channel_kind:
            return "announce the Huddle in this chat";
        case room_close_kind:
            return "close the temporary Huddle room";
        default:
            return "update the Huddle";
    }
}

}  // namespace zuvo::app::relay::huddle
