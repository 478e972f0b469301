#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::relay::kits {

inline constexpr std::string_view invalid_me_placement_error = "Invalid Me placement";
inline constexpr std::size_t team_payload_chunk_bytes = 16'384;

// A kit id: 1 to 128 bytes of ASCII letters, digits, '-' and '_'.
bool is_kit_id(std::string_view text);

// A JSON string of at most `characters` Unicode scalar values (surrounding white space counted);
// with `NotBlank::Required`, something must remain once Unicode white space is trimmed.
enum class NotBlank { Required, Optional };
bool is_bounded_text(const nlohmann::json* value, std::size_t characters, NotBlank not_blank);

// A JSON array of at most `most` entries, all different, each a kit id (`KitList::Ids`) or a
// public key (`KitList::Keys`), with at least `fewest` entries.
enum class KitList { Ids, Keys };
bool check_kit_list(const nlohmann::json* value, KitList kind, std::size_t most, std::size_t fewest = 0);

// An object none of whose keys lies outside `allowed`.
bool has_only_keys(const nlohmann::json& object, std::initializer_list<std::string_view> allowed);

// A non-negative JSON integer, or nothing.
std::optional<std::uint64_t> unsigned_integer(const nlohmann::json* value);

// The member `key` of an object, or null when it has none.
const nlohmann::json* member_of(const nlohmann::json& object, std::string_view key);

// A portable manifest: exactly `owner`, `bytes`, `digest`, `chunks`, `revision` and `version` (1),
// with `chunks` the number of 16,384-byte chunks that `bytes` (1 to 8 MiB) takes.
bool check_portable_manifest(const nlohmann::json* manifest);

// The value rules of each kind of kit value; `community` is the text the command was given.
// Every refusal is "Invalid channel recipe" except a bad `channels` list of a personal placement,
// which is `invalid_me_placement_error`.
bool check_team_value(const nlohmann::json& value);
bool check_portable_team_value(const nlohmann::json& value);
std::expected<void, std::string> check_groups_value(const nlohmann::json& value);
bool check_template_value(const nlohmann::json& value);
bool check_team_text_value(const nlohmann::json& value, bool deleted);
bool check_team_payload(const nlohmann::json& value, std::string_view community);

}  // namespace zuvo::app::relay::kits
