#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::huddle {

inline constexpr std::uint16_t huddle_room_kind = 9007;
inline constexpr std::uint16_t room_member_kind = 9000;
inline constexpr std::uint16_t room_close_kind = 9002;
inline constexpr std::uint16_t ephemeral_channel_kind = 48100;

// The temporary room: a private stream group that expires after an hour unless closed.
crypto::EventTemplate build_huddle_room_event(std::string_view group, std::string_view parent,
                                              std::uint64_t created_at);
// Names the room in "ephemeral_channel_id" and addresses `chat` with its "h" tag.
crypto::EventTemplate build_ephemeral_channel_event(std::uint16_t kind, std::string_view chat,
                                                    std::string_view room, std::uint64_t created_at);
crypto::EventTemplate build_room_member_event(std::string_view group, std::string_view public_key,
                                              std::uint64_t created_at);
crypto::EventTemplate build_room_close_event(std::string_view group, std::uint64_t created_at);

// What publishing an event of the kind tries to do, in the words of every receipt message.
std::string_view huddle_action_text(std::uint16_t kind);

}  // namespace zuvo::app::relay::huddle
