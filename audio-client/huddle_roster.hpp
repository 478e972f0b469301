#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuvo::audio_client {

inline constexpr std::string_view invalid_huddle_roster_error = "Invalid Huddle roster";
inline constexpr std::string_view huddle_roster_capacity_error = "Huddle roster exceeds protocol capacity";
inline constexpr std::string_view invalid_huddle_peer_index_error = "Invalid Huddle peer index";
inline constexpr std::string_view invalid_huddle_peer_key_error = "Invalid Huddle peer key";
inline constexpr std::string_view invalid_huddle_peer_epoch_error = "Invalid Huddle peer epoch";
inline constexpr std::string_view duplicate_huddle_peer_error = "Duplicate Huddle peer";
inline constexpr std::string_view relay_ended_huddle_error = "The relay ended this Huddle connection";

inline constexpr std::size_t huddle_roster_capacity = 256;

struct RosterEntry {
    std::uint8_t peer_index = 0;
    // 64 hexadecimal digits of either case, as the relay sent them.
    std::string pubkey;
    std::uint8_t epoch = 0;

    friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
};

// Who is connected, by peer index; iteration runs in ascending index order.
using RosterMap = std::map<std::uint8_t, std::string>;

// A JSON integer from 0 to 255; nothing for anything else (a fraction, a sign, a text).
std::optional<std::uint8_t> read_small_index(const nlohmann::json& value);

// One element of a roster array; its index joins `seen`.
std::expected<RosterEntry, std::string> read_huddle_peer(const nlohmann::json& element,
                                                         std::set<std::uint8_t>& seen);

// The member `peers` of a relay message, every entry checked, in array order.
std::expected<std::vector<RosterEntry>, std::string> read_huddle_roster(const nlohmann::json& message);

RosterMap roster_map_from(const std::vector<RosterEntry>& entries);

// The roster's public keys in ascending peer index order.
std::vector<std::string> roster_participants(const RosterMap& roster);

// Applies one control message from the relay: true for "left", "roster" and "joined" (the map
// may have changed), false for any other message (the map is unchanged). A roster that fails its
// checks leaves the map as it was.
std::expected<bool, std::string> read_huddle_relay_message(RosterMap& roster, const nlohmann::json& message);

}  // namespace zuvo::audio_client
