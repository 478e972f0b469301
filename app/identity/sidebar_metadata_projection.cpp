/*
 * Rebuilds the plain value of a sidebar preference from its merge metadata. The key picks one of
 * two paths: groups are copied register by register, while sections are collected, sorted,
 * renumbered and then used to filter the assignments. The helpers hand back pointers and
 * references into the metadata, with null or an empty object for a malformed part, so the walk
 * needs no error path. check_sidebar_projection runs it on metadata that has already passed its
 * checks and compares the result with the payload.
 */
#include "app/identity/sidebar_metadata_projection.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/text/utf8.hpp"

namespace zuvo::app::identity {
namespace {

// Lives as long as the program, so object_member can return it by reference and callers simply
// loop over nothing.
const nlohmann::json empty_object = nlohmann::json::object();

const nlohmann::json& object_member(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) {
        return empty_object;
    }
    const auto found = value.find(name);
    return found != value.end() && found->is_object() ? *found : empty_object;
}

// The value of a register: its third element; nothing for anything shorter or not an array.
const nlohmann::json* register_entry_value(const nlohmann::json& value) {
    return value.is_array() && value.size() >= 3 ? &value[2] : nullptr;
}

const nlohmann::json* field_value(const nlohmann::json& section, std::string_view field) {
    const auto found = section.find(field);
    return found == section.end() ? nullptr : register_entry_value(*found);
}

// A missing, floating or non-numeric order counts as 0. So does an unsigned value above the signed
// 64-bit maximum, such as 9223372036854775808, which would otherwise turn negative in the
// conversion.
std::int64_t section_order(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number_integer()) {
        return 0;
    }
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return 0;
    }
    return value->get<std::int64_t>();
}

struct Section {
    std::string id;
    std::string name;
    std::int64_t order = 0;
    // Borrowed from the metadata, which must stay alive and unchanged while the section is in use.
    const nlohmann::json* icon = nullptr;
};

nlohmann::json project_groups(const nlohmann::json& metadata) {
    nlohmann::json groups = nlohmann::json::object();
    for (const auto& [key, entry] : object_member(metadata, "g").items()) {
        const nlohmann::json* value = register_entry_value(entry);
        // A null value marks a cleared group: the register is still there, but the plain value has
        // no such member.
        if (value != nullptr && !value->is_null()) {
            groups[key] = *value;
        }
    }
    return nlohmann::json{{"groups", std::move(groups)}};
}

nlohmann::json project_sections(const nlohmann::json& metadata) {
    std::vector<Section> sections;
    for (const auto& [id, section] : object_member(metadata, "s").items()) {
        if (!section.is_object()) {
            continue;
        }
        const nlohmann::json* live = field_value(section, "live");
        const nlohmann::json* name = field_value(section, "name");
        // A section without a true "live" or without a text name is left out, and the assignments
        // to it go with it.
        if (live == nullptr || !live->is_boolean() || !live->get<bool>() || name == nullptr ||
            !name->is_string()) {
            continue;
        }
        const nlohmann::json* icon = field_value(section, "icon");
        sections.push_back(Section{.id = id,
                                   .name = name->get<std::string>(),
                                   .order = section_order(field_value(section, "order")),
                                   .icon = icon != nullptr && icon->is_string() ? icon : nullptr});
    }
    // Ids compare as the interface's script compares strings, by UTF-16 code units.
    std::stable_sort(sections.begin(), sections.end(), [](const Section& left, const Section& right) {
        // Orders 5, -2 and 5 for ids "b", "c" and "a" sort as "c", "a", "b" and come out numbered
        // 0, 1, 2.
        if (left.order != right.order) {
            return left.order < right.order;
        }
        return text::compare_utf16(left.id, right.id) < 0;
    });
    nlohmann::json projected = nlohmann::json::array();
    std::set<std::string, std::less<>> live_ids;
    for (std::size_t position = 0; position < sections.size(); ++position) {
        const Section& section = sections[position];
        nlohmann::json entry{{"id", section.id}, {"name", section.name}, {"order", position}};
        if (section.icon != nullptr) {
            entry["icon"] = *section.icon;
        }
        projected.push_back(std::move(entry));
        live_ids.insert(section.id);
    }
    nlohmann::json assignments = nlohmann::json::object();
    // Needs the full live_ids set, so it runs after the section loop. A cleared assignment holds
    // null, fails the text test and drops out here.
    for (const auto& [channel, entry] : object_member(metadata, "a").items()) {
        const nlohmann::json* value = register_entry_value(entry);
        if (value != nullptr && value->is_string() &&
            live_ids.contains(value->get_ref<const std::string&>())) {
            assignments[channel] = *value;
        }
    }
    return nlohmann::json{{"sections", std::move(projected)}, {"assignments", std::move(assignments)}};
}

}  // namespace

nlohmann::json project_sidebar_metadata(std::string_view preference_key, const nlohmann::json& metadata) {
    if (preference_key == "channel-filter" || preference_key == "channel-sort") {
        return project_groups(metadata);
    }
    return project_sections(metadata);
}

}  // namespace zuvo::app::identity
