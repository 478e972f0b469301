/*
 * Checks the peer lists the relay sends and keeps the map of who is connected. Reading goes from
 * the message to its `peers` array to single elements, and the first bad element rejects the whole
 * list. A set of indices shared across the elements of one list catches duplicates. Control
 * messages are applied to the map only after their list has passed, so a rejected one cannot leave
 * it half updated.
 */
#include "audio-client/huddle_roster.hpp"

#include "core/text/hex.hpp"

namespace zuvo::audio_client {
namespace {

// Gives nullptr both for a missing key and for a value that is not an object, so callers need no
// type check first. The pointer leads into `object` and is valid only as long as that is.
const nlohmann::json* roster_member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_hex_key(const nlohmann::json& value) {
    if (!value.is_string()) {
        return false;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() != 64) {
        return false;
    }
    for (const char digit : text) {
        if (text::hex_digit_value(digit) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The unsigned case must come first: is_number_integer is true for unsigned values as well, and
// reading a very large one as int64 could turn it negative. So 255 gives 255, while 256, -1 and
// 1.5 give nothing.
std::optional<std::uint8_t> read_small_index(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= 255 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= 0 && number <= 255 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(number))
                                            : std::nullopt;
    }
    return std::nullopt;
}

std::expected<RosterEntry, std::string> read_huddle_peer(const nlohmann::json& element,
                                                         std::set<std::uint8_t>& seen) {
    const nlohmann::json* index = roster_member(element, "peer_index");
    const auto peer_index = index == nullptr ? std::nullopt : read_small_index(*index);
    if (!peer_index) {
        return std::unexpected(std::string(invalid_huddle_peer_index_error));
    }
    const nlohmann::json* pubkey = roster_member(element, "pubkey");
    if (pubkey == nullptr || !is_hex_key(*pubkey)) {
        return std::unexpected(std::string(invalid_huddle_peer_key_error));
    }
    // An absent epoch counts as 0, but one that is present must be valid; even an explicit null is
    // an error.
    std::uint8_t epoch = 0;
    if (const nlohmann::json* epoch_value = roster_member(element, "epoch")) {
        const auto read_epoch = read_small_index(*epoch_value);
        if (!read_epoch) {
            return std::unexpected(std::string(invalid_huddle_peer_epoch_error));
        }
        epoch = *read_epoch;
    }
    // The index is recorded last, so an element rejected for its key or epoch leaves `seen`
    // untouched.
    if (!seen.insert(*peer_index).second) {
        return std::unexpected(std::string(duplicate_huddle_peer_error));
    }
    return RosterEntry{*peer_index, pubkey->get<std::string>(), epoch};
}

std::expected<std::vector<RosterEntry>, std::string> read_huddle_roster(const nlohmann::json& message) {
    const nlohmann::json* peers = roster_member(message, "peers");
    if (peers == nullptr || !peers->is_array()) {
        return std::unexpected(std::string(invalid_huddle_roster_error));
    }
    // Distinct indices from 0 to 255 allow 256 entries at most, so a longer array could not pass
    // anyway. Checking here keeps the reserve and the loop bounded.
    if (peers->size() > huddle_roster_capacity) {
        return std::unexpected(std::string(huddle_roster_capacity_error));
    }
    std::set<std::uint8_t> seen;
    std::vector<RosterEntry> entries;
    entries.reserve(peers->size());
    for (const nlohmann::json& element : *peers) {
        auto entry = read_huddle_peer(element, seen);
        if (!entry) {
            return std::unexpected(std::move(entry.error()));
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// The epoch is dropped, as the map holds keys only. Were an index to occur twice, the later entry
// would win; lists from read_huddle_roster have no duplicates.
RosterMap roster_map_from(const std::vector<RosterEntry>& entries) {
    RosterMap roster;
    for (const RosterEntry& entry : entries) {
        roster.insert_or_assign(entry.peer_index, entry.pubkey);
    }
    return roster;
}

std::vector<std::string> roster_participants(const RosterMap& roster) {
    std::vector<std::string> participants;
    participants.reserve(roster.size());
    for (const auto& [index, pubkey] : roster) {
        participants.push_back(pubkey);
    }
    return participants;
}

std::expected<bool, std::string> read_huddle_relay_message(RosterMap& roster, const nlohmann::json& message) {
    const nlohmann::json* type = roster_member(message, "type");
    if (type == nullptr || !type->is_string()) {
        return false;
    }
    const auto& name = type->get_ref<const std::string&>();
    if (name == "left") {
        const nlohmann::json* index = roster_member(message, "peer_index");
        // A missing or unusable index, or one not in the map, removes nobody, yet the message
        // still counts as handled.
        if (const auto peer_index = index == nullptr ? std::nullopt : read_small_index(*index)) {
            roster.erase(*peer_index);
        }
        return true;
    }
    if (name == "error") {
        return std::unexpected(std::string(relay_ended_huddle_error));
    }
    if (name != "roster" && name != "joined") {
        return false;
    }
    auto entries = read_huddle_roster(message);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    if (name == "roster") {
        roster = roster_map_from(*entries);
        return true;
    }
    // "joined" merges where "roster" replaces: with peers 1 and 200 in the map, a "joined" listing
    // only peer 3 leaves 1, 3 and 200. A known index gets the new key.
    for (const RosterEntry& entry : *entries) {
        roster.insert_or_assign(entry.peer_index, entry.pubkey);
    }
    return true;
}

}  // namespace zuvo::audio_client
