/*
 * Judges whether the JSON value inside a kit record is well formed for its kind: a team, a
 * portable team, a personal placement, a template, a team text or a payload chunk. Rules look
 * members up with `member_of`, which gives null for a missing key, and pass the pointer on to
 * small checks that refuse null, so missing and wrongly typed members end the same way. The `type`
 * key is admitted but its text is not compared here, so the caller has to choose the matching rule
 * first. Nothing is kept between calls, and the JSON is read in place.
 */
#include "app/relay/kits/kit_value_rules.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "app/identity/identity_texts.hpp"
#include "app/identity/sidebar_checks.hpp"
#include "app/records/kit_list_checks.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "core/text/base64.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay::kits {
namespace {

constexpr std::size_t kit_id_bytes = 128;
constexpr std::size_t team_name_characters = 120;
constexpr std::size_t portable_team_name_characters = 256;
constexpr std::size_t team_agents = 200;
constexpr std::size_t portable_team_agents = 32;
constexpr std::size_t placement_channels = 1000;
constexpr std::size_t placement_groups = 100;
constexpr std::size_t template_description_characters = 1000;
constexpr std::size_t template_team_ids = 100;
constexpr std::size_t template_canvas_bytes = 24'576;
// This is 512 chunks of 16,384 bytes, which agrees with 511 as the highest zero-based chunk index
// below.
constexpr std::uint64_t manifest_most_bytes = 8'388'608;
constexpr std::uint64_t team_text_fewest_bytes = 3;
// Eight full chunks hold 131,072 bytes, so a text of this size spills three bytes into a ninth
// chunk.
constexpr std::uint64_t team_text_most_bytes = 131'075;
constexpr std::uint64_t payload_highest_index = 511;
// Base64 turns each started group of 3 bytes into 4 characters: 16,384 bytes make 5,462 groups,
// hence 21,848 characters.
constexpr std::size_t payload_data_characters = 21'848;

// Spelled-out ASCII ranges keep the answer independent of the locale, and bytes of multi-byte
// UTF-8 characters fall outside them.
bool is_kit_id_byte(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_';
}

// `get_ptr` gives null when the value is not a string. The result points into the JSON itself, so
// it lasts no longer than that value.
const std::string* text_of(const nlohmann::json* value) {
    return value == nullptr ? nullptr : value->get_ptr<const std::string*>();
}

bool is_kit_id_value(const nlohmann::json* value) {
    const std::string* text = text_of(value);
    return text != nullptr && is_kit_id(*text);
}

bool is_public_key_value(const nlohmann::json* value) {
    const std::string* text = text_of(value);
    return text != nullptr && is_lowercase_hex_key(*text);
}

bool is_uuid_value(const nlohmann::json* value) {
    const std::string* text = text_of(value);
    return text != nullptr && text::is_lowercase_uuid(*text);
}

bool is_integer_one(const nlohmann::json* value) {
    // An empty optional never equals 1, so a missing member, a string or the float 1.0 is refused
    // along with other numbers.
    return unsigned_integer(value) == 1u;
}

bool has_exactly_keys(const nlohmann::json& object, std::initializer_list<std::string_view> keys) {
    // Object keys are unique, so an equal count with no foreign key means that none is missing.
    // This holds as long as `keys` itself repeats nothing.
    return object.size() == keys.size() && has_only_keys(object, keys);
}

// Standard padded base64 that decodes to at most one chunk; the strict decoder accepts only the
// one text each byte string encodes to, so the text also encodes back to itself.
bool is_chunk_data(const nlohmann::json* value) {
    const std::string* text = text_of(value);
    // Testing the length first keeps an oversized text from being decoded at all.
    if (text == nullptr || text->size() > payload_data_characters) {
        return false;
    }
    const auto bytes = text::base64_decode(*text);
    // The length limit alone is not enough: 21,848 characters without padding decode to 16,386
    // bytes, two more than a chunk holds.
    return bytes && bytes->size() <= team_payload_chunk_bytes;
}

}  // namespace

bool is_kit_id(std::string_view text) {
    // `all_of` is true for an empty range, so the empty text needs its own test.
    return !text.empty() && text.size() <= kit_id_bytes && std::ranges::all_of(text, is_kit_id_byte);
}

bool is_bounded_text(const nlohmann::json* value, std::size_t characters, NotBlank not_blank) {
    const std::string* text = text_of(value);
    // The limit counts scalar values, not bytes, so "é" uses up one character although it takes
    // two bytes in UTF-8.
    if (text == nullptr || text::scalar_count(*text) > characters) {
        return false;
    }
    return not_blank == NotBlank::Optional || !text::is_blank_text(*text);
}

bool check_kit_list(const nlohmann::json* value, KitList kind, std::size_t most, std::size_t fewest) {
    if (value == nullptr || !value->is_array() || value->size() > most || value->size() < fewest) {
        return false;
    }
    // Sorted views find a repeat without an allocation per entry.
    std::vector<std::string_view> entries;
    entries.reserve(value->size());
    for (const nlohmann::json& entry : *value) {
        // The entry check also proves that the entry is a string; without it, `get_ref` below
        // would throw on another type.
        if (!(kind == KitList::Ids ? is_kit_id_value(&entry) : is_public_key_value(&entry))) {
            return false;
        }
        // The views point at the strings inside the JSON array, which stays unchanged while they
        // are in use.
        entries.emplace_back(entry.get_ref<const std::string&>());
    }
    // Sorting brings equal entries together, so comparing neighbours is enough: b, a, b becomes a,
    // b, b and the last two match.
    std::ranges::sort(entries);
    return std::ranges::adjacent_find(entries) == entries.end();
}

bool has_only_keys(const nlohmann::json& object, std::initializer_list<std::string_view> allowed) {
    // The object test has to come first: `items()` also walks other JSON types, and an empty array
    // or a null would pass with no key to refuse.
    return object.is_object() && std::ranges::all_of(object.items(), [&](const auto& entry) {
               return std::ranges::find(allowed, entry.key()) != allowed.end();
           });
}

std::optional<std::uint64_t> unsigned_integer(const nlohmann::json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    // The library stores a number as signed when it is built from a signed integer, so a 7 made
    // from an `int` arrives here while a parsed 7 was taken above. Negative numbers and floats
    // fall through to nothing.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::nullopt;
}

const nlohmann::json* member_of(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    // A key that is present with a JSON null gives a pointer to that null, not a null pointer.
    // Callers can thus tell `"channels": null` from no `channels` at all.
    return found == object.end() ? nullptr : &*found;
}

bool check_portable_manifest(const nlohmann::json* manifest) {
    if (manifest == nullptr ||
        !has_exactly_keys(*manifest, {"owner", "bytes", "digest", "chunks", "revision", "version"})) {
        return false;
    }
    const std::string* digest = text_of(member_of(*manifest, "digest"));
    const auto bytes = unsigned_integer(member_of(*manifest, "bytes"));
    const auto chunks = unsigned_integer(member_of(*manifest, "chunks"));
    // The order matters: `bytes` is known to be present and at most 8 MiB before the sum, so the
    // addition cannot wrap. The division rounds up: 16,385 bytes give (16,385 + 16,383) / 16,384 =
    // 2 chunks, while 16,384 bytes give 1.
    return is_integer_one(member_of(*manifest, "version")) &&
           is_public_key_value(member_of(*manifest, "owner")) &&
           is_uuid_value(member_of(*manifest, "revision")) && digest != nullptr &&
           is_lowercase_hex_key(*digest) && bytes && *bytes >= 1 && *bytes <= manifest_most_bytes && chunks &&
           *chunks == (*bytes + team_payload_chunk_bytes - 1) / team_payload_chunk_bytes;
}

bool check_team_value(const nlohmann::json& value) {
    // The agents list must be present but may be empty, unlike that of a portable team.
    return is_kit_id_value(member_of(value, "id")) &&
           has_only_keys(value, {"type", "id", "name", "agents"}) &&
           is_bounded_text(member_of(value, "name"), team_name_characters, NotBlank::Required) &&
           check_kit_list(member_of(value, "agents"), KitList::Keys, team_agents);
}

bool check_portable_team_value(const nlohmann::json& value) {
    // Compared with a plain team, the name may be longer (256 characters against 120), but the
    // agents are fewer, 1 to 32, and a manifest is required.
    return is_kit_id_value(member_of(value, "id")) &&
           has_only_keys(value, {"type", "id", "name", "agents", "portable"}) &&
           is_bounded_text(member_of(value, "name"), portable_team_name_characters, NotBlank::Required) &&
           check_kit_list(member_of(value, "agents"), KitList::Keys, portable_team_agents, 1) &&
           check_portable_manifest(member_of(value, "portable"));
}

std::expected<void, std::string> check_groups_value(const nlohmann::json& value) {
    const auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    const std::string* id = text_of(member_of(value, "id"));
    if (id == nullptr || *id != "me" ||
        !has_only_keys(value, {"type", "id", "groups", "assignments", "channels"})) {
        return refuse(identity::invalid_channel_recipe_text);
    }
    // A missing `channels` is accepted, but one that is present must be a sound list. It is judged
    // before groups and assignments, so a value with several faults reports the placement error.
    if (const nlohmann::json* channels = member_of(value, "channels"); channels != nullptr) {
        std::set<std::string> seen;
        // `get_ref` throws when the value is not an array, so the type test has to stay to its
        // left. The same holds for `groups` below.
        if (!channels->is_array() || channels->size() > placement_channels ||
            !records::all_lowercase_uuids(channels->get_ref<const nlohmann::json::array_t&>(), seen)) {
            return refuse(invalid_me_placement_error);
        }
    }
    const nlohmann::json* groups = member_of(value, "groups");
    // The group check receives this set empty and the assignment check receives it afterwards, so
    // groups must be judged before assignments.
    std::set<std::string> group_ids;
    if (groups == nullptr || !groups->is_array() || groups->size() > placement_groups ||
        !records::kit_groups_are_valid(groups->get_ref<const nlohmann::json::array_t&>(), group_ids)) {
        return refuse(identity::invalid_channel_recipe_text);
    }
    const nlohmann::json* assignments = member_of(value, "assignments");
    // Assignments are not optional: a placement without any still needs an object here.
    if (assignments == nullptr || !assignments->is_object() ||
        !identity::channel_kit_map_check(*assignments, group_ids)) {
        return refuse(identity::invalid_channel_recipe_text);
    }
    return {};
}

bool check_template_value(const nlohmann::json& value) {
    const std::string* canvas = text_of(member_of(value, "canvas"));
    // The canvas is limited in bytes, not characters, and its content is not parsed here. The
    // description must be a string but may be blank.
    return has_only_keys(value, {"type", "id", "name", "description", "teamIds", "agents", "canvas"}) &&
           check_kit_list(member_of(value, "teamIds"), KitList::Ids, template_team_ids) &&
           check_kit_list(member_of(value, "agents"), KitList::Keys, team_agents) && canvas != nullptr &&
           canvas->size() <= template_canvas_bytes && is_kit_id_value(member_of(value, "id")) &&
           is_bounded_text(member_of(value, "name"), team_name_characters, NotBlank::Required) &&
           is_bounded_text(member_of(value, "description"), template_description_characters,
                           NotBlank::Optional);
}

bool check_team_text_value(const nlohmann::json& value, bool deleted) {
    // The exact key set guarantees that `manifest` exists, which is why the pointer below is
    // dereferenced without a null test.
    if (!has_exactly_keys(value, {"type", "id", "owner", "manifest"}) ||
        !is_kit_id_value(member_of(value, "id")) || !is_public_key_value(member_of(value, "owner"))) {
        return false;
    }
    const nlohmann::json* manifest = member_of(value, "manifest");
    if (deleted) {
        // A deleted text keeps its `manifest` key, but the value must be JSON null.
        return manifest->is_null();
    }
    // For a manifest that is not an object this is empty. It is dereferenced in the return below,
    // after `check_portable_manifest` has proved the number is there.
    const auto bytes = unsigned_integer(member_of(*manifest, "bytes"));
    return check_portable_manifest(manifest) &&
           *member_of(*manifest, "owner") == *member_of(value, "owner") && *bytes >= team_text_fewest_bytes &&
           *bytes <= team_text_most_bytes;
}

bool check_team_payload(const nlohmann::json& value, std::string_view community) {
    if (!has_exactly_keys(
            value, {"type", "id", "teamId", "owner", "revision", "index", "data", "version", "community"})) {
        return false;
    }
    const std::string* value_community = text_of(member_of(value, "community"));
    const std::string* revision = text_of(member_of(value, "revision"));
    const std::string* id = text_of(member_of(value, "id"));
    const auto index = unsigned_integer(member_of(value, "index"));
    // `is_uuid_value` runs before `*revision` is read, so a missing or non-string revision stops
    // the chain first. The id is rebuilt rather than parsed: index 7 must give the revision
    // followed by "-7", so "-07" is refused.
    return is_integer_one(member_of(value, "version")) && value_community != nullptr &&
           *value_community == community && is_public_key_value(member_of(value, "owner")) &&
           is_kit_id_value(member_of(value, "teamId")) && is_uuid_value(member_of(value, "revision")) &&
           index && *index <= payload_highest_index && id != nullptr &&
           *id == *revision + "-" + std::to_string(*index) && is_chunk_data(member_of(value, "data"));
}

}  // namespace zuvo::app::relay::kits
