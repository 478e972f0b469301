/*
 * Decides whether a kit record is acceptable, names its recipe and derives the d tag it must be
 * published under. The tag check prepares the record again and compares the event's tags with that
 * result, so tags and content cannot disagree. The naming helpers read members without checking
 * them and depend on the record having been accepted first.
 */
#include "app/relay/kits/kit_records.hpp"

#include "app/relay/kits/kit_value_rules.hpp"
#include "core/json/json.hpp"
#include "core/text/percent_encoding.hpp"

namespace zuvo::app::relay::kits {
namespace {

// Inclusive: a client-id of 128 bytes passes and one of 129 is refused.
constexpr std::size_t client_id_bytes = 128;

std::unexpected<std::string> recipe_refusal() {
    return std::unexpected(std::string(invalid_channel_recipe_error));
}

// The member must exist and be a string; callers use this only on checked records.
const std::string& text_member(const nlohmann::json& object, std::string_view key) {
    return member_of(object, key)->get_ref<const std::string&>();
}

// Joins with colons, so "a", "b" and "c" give "a:b:c". The separator goes in only once there is
// text before it.
std::string joined_d_tag(std::initializer_list<std::string_view> fields) {
    std::string d;
    for (const std::string_view field : fields) {
        if (!d.empty()) {
            d += ':';
        }
        d += field;
    }
    return d;
}

// The `d` tag of an accepted record.
std::string kit_d_tag(const nlohmann::json& record, std::string_view community) {
    const nlohmann::json& value = *member_of(record, "value");
    const std::string& type = text_member(value, "type");
    // Only the community is encoded; owners, ids and revisions go into the tag as they are.
    const std::string encoded_community = text::percent_encode_kit_text(community);
    if (type == "team-text") {
        return joined_d_tag(
            {"zuvo-team-text-v1", encoded_community, text_member(value, "owner"), text_member(value, "id")});
    }
    if (type == "team-payload") {
        // Revision and index are part of the tag, so the chunks of one payload get different tags:
        // index 3 ends in ":3" and index 4 in ":4".
        return joined_d_tag({"zuvo-team-payload-v1", encoded_community, text_member(value, "owner"),
                             text_member(value, "teamId"), text_member(value, "revision"),
                             std::to_string(*unsigned_integer(member_of(value, "index")))});
    }
    // A version 1 template with the id "abc" gives "zuvo-channel-kit-v1", the encoded community,
    // "template" and "abc", joined by colons.
    return joined_d_tag({kit_recipe_name(record), encoded_community, type, text_member(value, "id")});
}

// A type outside these four leaves sound false and is refused. Groups return their own error,
// which may carry a different text, and only a team text's rules depend on the deleted flag.
std::expected<void, std::string> check_version_one_value(const nlohmann::json& value, std::string_view type,
                                                         bool deleted) {
    bool sound = false;
    if (type == "team") {
        sound = check_team_value(value);
    } else if (type == "groups") {
        return check_groups_value(value);
    } else if (type == "template") {
        sound = check_template_value(value);
    } else if (type == "team-text") {
        sound = check_team_text_value(value, deleted);
    }
    if (!sound) {
        return recipe_refusal();
    }
    return {};
}

}  // namespace

std::expected<std::string, std::string> prepare_channel_kit(const nlohmann::json& record,
                                                            std::string_view community) {
    // Sizes are those of the compact dump, not of the text the record came in.
    const std::size_t length = json::dump(record).size();
    if (!has_only_keys(record, {"value", "community", "version", "deleted"}) ||
        length > kit_payload_record_bytes) {
        return recipe_refusal();
    }
    const auto version = unsigned_integer(member_of(record, "version"));
    const nlohmann::json* record_community = member_of(record, "community");
    const nlohmann::json* deleted = member_of(record, "deleted");
    const nlohmann::json* value = member_of(record, "value");
    // The version is tested before it is dereferenced, and the community must match byte for byte,
    // so a record made for one community is refused in another.
    if (!version || (*version != 1 && *version != 2) || record_community == nullptr ||
        !record_community->is_string() || record_community->get_ref<const std::string&>() != community ||
        deleted == nullptr || !deleted->is_boolean() || value == nullptr || !value->is_object()) {
        return recipe_refusal();
    }
    const nlohmann::json* type = member_of(*value, "type");
    const nlohmann::json* id = member_of(*value, "id");
    if (type == nullptr || !type->is_string() || id == nullptr || !id->is_string()) {
        return recipe_refusal();
    }
    const std::string& type_text = type->get_ref<const std::string&>();
    const bool is_deleted = deleted->get<bool>();
    // Handled before the kit_record_bytes check, because payload chunks may use the larger
    // kit_payload_record_bytes. They exist only as version 1 and cannot be marked deleted.
    if (type_text == "team-payload") {
        if (*version != 1 || is_deleted || !check_team_payload(*value, community)) {
            return recipe_refusal();
        }
        return kit_d_tag(record, community);
    }
    if (length > kit_record_bytes) {
        return recipe_refusal();
    }
    // Version 2 is for teams alone, and the deleted flag plays no part in their value check.
    if (*version == 2) {
        if (type_text != "team" || !check_portable_team_value(*value)) {
            return recipe_refusal();
        }
        return kit_d_tag(record, community);
    }
    if (auto sound = check_version_one_value(*value, type_text, is_deleted); !sound) {
        return std::unexpected(std::move(sound.error()));
    }
    return kit_d_tag(record, community);
}

// The views point to string literals, so the result stays valid after the record is gone.
std::string_view kit_recipe_name(const nlohmann::json& record) {
    const nlohmann::json& value = *member_of(record, "value");
    const std::string& type = text_member(value, "type");
    const std::string& id = text_member(value, "id");
    if (type == "team-payload") {
        return "zuvo-team-payload-v1";
    }
    if (type == "team-text") {
        return "zuvo-team-text-v1";
    }
    if (unsigned_integer(member_of(record, "version")) == 2u) {
        return "zuvo-channel-kit-v2";
    }
    // A groups record with the id "me" or a template such as "me-section-1" gets the me recipe; a
    // groups record with the id "ops" falls through to the channel recipe.
    if ((type == "groups" && id == "me") || (type == "template" && id.starts_with("me-section-"))) {
        return "zuvo-me-kit-v1";
    }
    return "zuvo-channel-kit-v1";
}

std::expected<void, std::string> check_kit_event_tags(const nlohmann::json& event,
                                                      const nlohmann::json& record,
                                                      std::string_view community) {
    // Accepting the record first is what makes the unchecked reads in kit_recipe_name valid.
    auto d = prepare_channel_kit(record, community);
    if (!d) {
        return std::unexpected(std::move(d.error()));
    }
    const std::string_view recipe = kit_recipe_name(record);
    const nlohmann::json* tags = member_of(event, "tags");
    if (tags == nullptr || !tags->is_array() || tags->empty()) {
        return recipe_refusal();
    }
    std::size_t d_tags = 0;
    std::size_t t_tags = 0;
    for (const nlohmann::json& tag : *tags) {
        if (!tag.is_array() || tag.size() != 2 || !tag[0].is_string() || !tag[1].is_string()) {
            return recipe_refusal();
        }
        const std::string& name = tag[0].get_ref<const std::string&>();
        const std::string& tag_value = tag[1].get_ref<const std::string&>();
        if (name == "d" && tag_value == *d) {
            ++d_tags;
        } else if (name == "t" && tag_value == recipe) {
            ++t_tags;
        } else if (name != "client-id" || tag_value.size() > client_id_bytes) {
            return recipe_refusal();
        }
    }
    // A correct d tag given twice counts 2 and is refused, as is an event with only client-id
    // tags, which counts 0.
    if (d_tags != 1 || t_tags != 1) {
        return recipe_refusal();
    }
    return {};
}

}  // namespace zuvo::app::relay::kits
