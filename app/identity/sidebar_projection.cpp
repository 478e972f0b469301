/*
 * Decides whether a sidebar preference payload is fit, and whether it agrees with the merge
 * metadata it carries. check_sidebar_projection goes from the cheap tests to the costly ones:
 * version and key, the payload's own shape, the metadata's registers, and last the value projected
 * from those registers against the payload. Each stage relies on the one before it, so their order
 * matters. No state is kept between calls; the helpers return pointers into the JSON they are
 * given, and faults come back as fixed texts.
 */
#include "app/identity/sidebar_projection.hpp"

#include <cstdint>
#include <unordered_set>

#include "app/identity/sidebar_checks.hpp"
#include "app/identity/sidebar_metadata_projection.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::identity {
namespace {

// Equals 2^53 - 1. Up to here a double holds each whole number exactly, so clocks and orders keep
// their value in a script's numbers.
constexpr std::uint64_t largest_safe_integer = 9'007'199'254'740'991;
// These four are inclusive caps on member counts: 500 channels pass and 501 are refused.
constexpr std::size_t channel_entries = 500;
constexpr std::size_t group_entries = 104;
constexpr std::size_t section_entries = 100;
constexpr std::size_t assignment_entries = 1000;

// An absent member gives a null pointer, while a member holding JSON null gives a valid pointer to
// it. Callers rely on that difference, for instance for icons.
const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// The integer test is needed because the JSON library finds 1.0 equal to 1; a version written as
// 1.0 is refused.
bool is_integer_one(const nlohmann::json* value) {
    return value != nullptr && value->is_number_integer() && *value == 1;
}

bool is_nonblank_text_within(const nlohmann::json& value, std::size_t units) {
    // get_ptr gives null for anything that is not a text, so a wrong type is refused without an
    // exception.
    const auto* text = value.get_ptr<const std::string*>();
    return text != nullptr && !text::is_blank_text(*text) && text::utf16_length(*text) <= units;
}

// A metadata map key: never "__proto__", which the interface's script cannot hold as a plain key.
bool is_register_key(const std::string& key, std::size_t units) {
    return key != "__proto__" && !text::is_blank_text(key) && text::utf16_length(key) <= units;
}

bool is_safe_clock(const nlohmann::json& value) {
    if (!value.is_number_integer()) {
        return false;
    }
    // Unsigned values are compared as unsigned first. Read as signed, 18446744073709551615 would
    // become -1, and in is_safe_signed_integer it would then pass as a small negative order.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= largest_safe_integer;
    }
    return value.get<std::int64_t>() >= 0 &&
           value.get<std::int64_t>() <= static_cast<std::int64_t>(largest_safe_integer);
}

// [clock, writer, value]: the value when the first two are sound, else nothing.
const nlohmann::json* checked_register_value(const nlohmann::json& entry) {
    // The array and size tests must come before the indexing, and the text test before get_ref,
    // which throws on another type. Exactly three elements are required here, while the projection
    // accepts longer arrays.
    if (!entry.is_array() || entry.size() != 3 || !is_safe_clock(entry[0]) || !entry[1].is_string() ||
        !text::is_lower_hex(entry[1].get_ref<const std::string&>(), 16)) {
        return nullptr;
    }
    // May point to JSON null, which means a cleared register. Callers must keep that apart from a
    // null pointer, which means a malformed one.
    return &entry[2];
}

// Unlike a clock, an order may be negative, down to -(2^53 - 1).
bool is_safe_signed_integer(const nlohmann::json& value) {
    if (!value.is_number_integer()) {
        return false;
    }
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= largest_safe_integer;
    }
    const std::int64_t number = value.get<std::int64_t>();
    const auto limit = static_cast<std::int64_t>(largest_safe_integer);
    return number >= -limit && number <= limit;
}

// Judges one field of a section register by name, and an unknown name is refused. Only the icon
// can be cleared with null; a section is removed by setting "live" to false.
bool is_section_field(const std::string& field, const nlohmann::json& value) {
    if (field == "order") {
        return is_safe_signed_integer(value);
    }
    if (field == "name") {
        return is_nonblank_text_within(value, 256);
    }
    if (field == "icon") {
        return value.is_null() || is_nonblank_text_within(value, 128);
    }
    if (field == "live") {
        return value.is_boolean();
    }
    return false;
}

bool is_channel_entry(const std::string& key, const nlohmann::json& value, std::string_view flag) {
    if (text::is_blank_text(key) || text::utf16_length(key) > 256 || !value.is_object()) {
        return false;
    }
    const nlohmann::json* flagged = member(value, flag);
    const nlohmann::json* updated_at = member(value, "updatedAt");
    // The time may be a fraction but not negative. Members other than the flag and "updatedAt" are
    // not looked at.
    return flagged != nullptr && flagged->is_boolean() && updated_at != nullptr && updated_at->is_number() &&
           (updated_at->is_number_unsigned() || *updated_at >= 0);
}

bool are_channels_sound(const nlohmann::json& payload, std::string_view flag) {
    const nlohmann::json* channels = member(payload, "channels");
    if (channels == nullptr || !channels->is_object() || channels->size() > channel_entries) {
        return false;
    }
    for (const auto& [key, value] : channels->items()) {
        if (!is_channel_entry(key, value, flag)) {
            return false;
        }
    }
    return true;
}

bool are_groups_sound(const nlohmann::json& payload, std::string_view preference_key) {
    const nlohmann::json* groups = member(payload, "groups");
    if (groups == nullptr || !groups->is_object()) {
        return false;
    }
    if (preference_key == "channel-filter") {
        // The windows are optional and are examined only for "channel-filter". One day, 86400,
        // passes, while 86401 is not a whole number of days and is refused.
        const nlohmann::json* windows = member(payload, "activeWindowSeconds");
        if (windows != nullptr &&
            (!windows->is_object() || windows->size() > group_entries || sidebar_item_checks(*windows))) {
            return false;
        }
    }
    return groups->size() <= group_entries && !sidebar_assignment_checks(*groups, preference_key);
}

// Also records the id in `seen_ids`, so the caller must pass the same set for all sections of one
// payload and a fresh set for the next.
bool is_section(const nlohmann::json& section, std::unordered_set<std::string>& seen_ids) {
    if (!section.is_object()) {
        return false;
    }
    const nlohmann::json* id = member(section, "id");
    const nlohmann::json* name = member(section, "name");
    const nlohmann::json* order = member(section, "order");
    const nlohmann::json* icon = member(section, "icon");
    // The insert comes last because it needs a proven text; its `second` is false when an earlier
    // section already used the id.
    if (id == nullptr || !sidebar_text_within_256(*id) || !seen_ids.insert(id->get<std::string>()).second) {
        return false;
    }
    // The icon may be absent, but a null icon is refused here even though the metadata allows one.
    // The projection leaves a cleared icon out altogether.
    return name != nullptr && sidebar_text_within_256(*name) && order != nullptr && order->is_number() &&
           (icon == nullptr || !sidebar_text_over_128(*icon));
}

bool are_sections_sound(const nlohmann::json& payload) {
    const nlohmann::json* sections = member(payload, "sections");
    const nlohmann::json* assignments = member(payload, "assignments");
    // The sizes are tested before the loop, so an oversized payload is refused without walking its
    // members.
    if (sections == nullptr || !sections->is_array() || assignments == nullptr || !assignments->is_object() ||
        sections->size() > section_entries || assignments->size() > assignment_entries) {
        return false;
    }
    std::unordered_set<std::string> seen_ids;
    for (const nlohmann::json& section : *sections) {
        if (!is_section(section, seen_ids)) {
            return false;
        }
    }
    return !sidebar_list_checks(*assignments);
}

// Expects a key that sidebar_preference_key has accepted, since anything not named here is treated
// as sections.
bool is_payload_sound(std::string_view preference_key, const nlohmann::json& payload) {
    if (preference_key == "main-agent") {
        const nlohmann::json* agent = member(payload, "agent");
        // The two members are "version", which the caller has already checked, and "agent". Any
        // third member, even "meta", is refused.
        return agent != nullptr && payload.size() == 2 && agent->is_string() &&
               text::is_lower_hex(agent->get_ref<const std::string&>(), 64);
    }
    if (preference_key == "channel-stars") {
        return are_channels_sound(payload, "starred");
    }
    if (preference_key == "channel-mutes") {
        return are_channels_sound(payload, "muted");
    }
    if (preference_key == "channel-sort" || preference_key == "channel-filter") {
        return are_groups_sound(payload, preference_key);
    }
    return are_sections_sound(payload);
}

bool carries_metadata(std::string_view preference_key) {
    return preference_key == "channel-sort" || preference_key == "channel-filter" ||
           preference_key == "channel-sections";
}

}  // namespace

bool check_group_registers(const nlohmann::json* registers, std::string_view preference_key) {
    if (registers == nullptr) {
        return true;
    }
    if (!registers->is_object()) {
        return false;
    }
    const bool filter = preference_key == "channel-filter";
    for (const auto& [key, entry] : registers->items()) {
        const nlohmann::json* value = checked_register_value(entry);
        if (!is_register_key(key, 264) || value == nullptr) {
            return false;
        }
        // A null value is a cleared group and is fine for either preference; project_groups leaves
        // it out.
        if (value->is_null()) {
            continue;
        }
        // Stays null for a number, list or object, so those fail `allowed` instead of throwing.
        const auto* choice = value->get_ptr<const std::string*>();
        const bool allowed = choice != nullptr && (filter ? *choice == "active" || *choice == "unreads"
                                                          : *choice == "recent" || *choice == "alpha");
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool check_assignment_registers(const nlohmann::json* registers) {
    if (registers == nullptr) {
        return true;
    }
    if (!registers->is_object()) {
        return false;
    }
    // Null clears an assignment. Whether a text names a live section is not tested here;
    // project_sections drops the ones that don't.
    for (const auto& [key, entry] : registers->items()) {
        const nlohmann::json* value = checked_register_value(entry);
        if (!is_register_key(key, 256) || value == nullptr ||
            !(value->is_null() || is_nonblank_text_within(*value, 256))) {
            return false;
        }
    }
    return true;
}

// One level deeper than the other register maps: section id, then field name, then register.
// Fields may be missing, and the projection then skips a section that has no "live" or no "name".
bool check_section_registers(const nlohmann::json* registers) {
    if (registers == nullptr) {
        return true;
    }
    if (!registers->is_object()) {
        return false;
    }
    for (const auto& [key, fields] : registers->items()) {
        if (!is_register_key(key, 256) || !fields.is_object()) {
            return false;
        }
        for (const auto& [field, entry] : fields.items()) {
            const nlohmann::json* value = checked_register_value(entry);
            if (value == nullptr || !is_section_field(field, *value)) {
                return false;
            }
        }
    }
    return true;
}

std::expected<void, std::string> check_sidebar_metadata(std::string_view preference_key,
                                                        const nlohmann::json& metadata) {
    const auto refuse = [] { return std::unexpected(std::string(invalid_sidebar_metadata_error)); };
    if (!carries_metadata(preference_key) || !metadata.is_object()) {
        return refuse();
    }
    const bool sections = preference_key == "channel-sections";
    for (const auto& [key, value] : metadata.items()) {
        // Only the maps of this preference may appear. "s" is refused for "channel-sort", and "g"
        // for "channel-sections".
        const bool allowed = key == "v" || (sections ? key == "s" || key == "a" : key == "g");
        if (!allowed) {
            return refuse();
        }
    }
    if (!is_integer_one(member(metadata, "v"))) {
        return refuse();
    }
    // member gives null for an absent map, which counts as sound, so {"v": 1} alone passes and
    // projects to empty values.
    const bool sound = sections ? check_assignment_registers(member(metadata, "a")) &&
                                      check_section_registers(member(metadata, "s"))
                                : check_group_registers(member(metadata, "g"), preference_key);
    if (!sound) {
        return refuse();
    }
    return {};
}

std::expected<void, std::string> check_sidebar_projection(std::string_view preference_key,
                                                          const nlohmann::json& payload) {
    const auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    if (!payload.is_object() || !is_integer_one(member(payload, "version")) ||
        !sidebar_preference_key(preference_key)) {
        return refuse(invalid_sidebar_payload_error);
    }
    if (!is_payload_sound(preference_key, payload)) {
        return refuse(invalid_sidebar_payload_error);
    }
    const nlohmann::json* metadata = member(payload, "meta");
    // For keys without merge metadata a "meta" member is not examined, and a payload may also
    // leave it out.
    if (!carries_metadata(preference_key) || metadata == nullptr) {
        return {};
    }
    if (!check_sidebar_metadata(preference_key, *metadata)) {
        return refuse(invalid_sidebar_metadata_error);
    }
    // Must follow the metadata check. The projection treats malformed parts as missing, so a
    // damaged register would vanish silently instead of being refused.
    const nlohmann::json projection = project_sidebar_metadata(preference_key, *metadata);
    // The argument order matters: the projection's members are looked up in the payload. Payload
    // members such as "version", "meta" and "activeWindowSeconds" are absent from the projection
    // and so cause no disagreement.
    if (!projection.is_object() || sidebar_order_checks(projection, payload)) {
        return refuse(sidebar_projection_disagrees_error);
    }
    return {};
}

}  // namespace zuvo::app::identity
