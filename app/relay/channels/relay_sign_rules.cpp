#include "app/relay/channels/relay_sign_rules.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "app/relay/channels/channel_metadata_tags.hpp"
#include "app/relay/event_checks.hpp"
#include "app/relay/event_tag_finders.hpp"
#include "app/relay/event_tag_predicates.hpp"
#include "app/relay/projects/project_event_rules.hpp"
#include "app/relay/projects/project_reference_checks.hpp"
#include "app/relay/relay_origin.hpp"
#include "app/relay/relay_websocket_url.hpp"
#include "app/relay/tag_value_forms.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/expected_macros.hpp"
#include "core/json/parse.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay::channels {
namespace {

using crypto::EventTemplate;
using crypto::Tag;

constexpr std::uint64_t safe_integer_bound = std::uint64_t{1} << 53;
constexpr std::uint16_t agent_catalog_kind = 30175;
constexpr std::uint16_t team_catalog_kind = 30178;
constexpr std::size_t presence_tag_limit = 256;
constexpr std::size_t challenge_byte_limit = 4096;
constexpr std::size_t catalog_content_limit = 65'535;
constexpr std::size_t catalog_identifier_limit = 64;
constexpr std::size_t client_id_unit_limit = 128;
constexpr std::size_t canvas_content_limit = 24'576;
constexpr std::size_t message_deletion_tag_limit = 106;
constexpr std::size_t deleted_message_limit = 100;
constexpr std::size_t deleted_kind_limit = 3;
constexpr std::size_t group_value_unit_limit = 256;
constexpr std::size_t address_deletion_value_limit = 256;

// Kinds signed as the interface composed them.
constexpr std::uint16_t unchecked_kinds[] = {0,     7,     9,     1984,  9000,  9001, 20001,
                                             30030, 30177, 30315, 40003, 42000, 45010};

std::unexpected<std::string> refusal(std::string_view text) {
    return std::unexpected(std::string(text));
}

bool is_pair(const Tag& tag) {
    return tag.size() == 2;
}

bool is_pair(const Tag& tag, std::string_view name) {
    return tag.size() == 2 && tag[0] == name;
}

bool is_named_one_of(const Tag& tag, std::initializer_list<std::string_view> names) {
    return !tag.empty() && std::ranges::find(names, tag[0]) != names.end();
}

bool is_typing_indicator(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (!event.content.empty() || tags.empty() || tags.size() > 3 || !is_group_tag(tags[0])) {
        return false;
    }
    if (tags.size() == 2) {
        return is_event_reference_tag(tags[1], "reply");
    }
    return tags.size() == 1 ||
           (is_event_reference_tag(tags[1], "root") && is_event_reference_tag(tags[2], "reply"));
}

bool is_agent_presence(const EventTemplate& event) {
    return (event.content == "online" || event.content == "offline") && !event.tags.empty() &&
           event.tags.size() <= presence_tag_limit && tags_all_pubkey_refs(event.tags);
}

std::expected<void, std::string> check_relay_authentication(const url::Url& origin,
                                                            const EventTemplate& event) {
    const std::optional<url::Url> websocket = websocket_origin_of(origin);
    if (!websocket) {
        return refusal(invalid_relay_error);
    }
    const auto relays = collect_tags_named(event.tags, "relay");
    const auto challenges = collect_tags_named(event.tags, "challenge");
    if (!event.content.empty() || event.tags.size() != 2 || relays.size() != 1 || challenges.size() != 1 ||
        !is_pair(*relays.front()) || !is_pair(*challenges.front())) {
        return refusal(relay_authentication_mismatch_error);
    }
    const std::string& challenge = (*challenges.front())[1];
    const auto relay = url::Url::parse((*relays.front())[1]);
    if (!relay || *relay != *websocket || challenge.empty() || challenge.size() > challenge_byte_limit) {
        return refusal(relay_authentication_mismatch_error);
    }
    return {};
}

bool is_agent_catalog_identifier(std::string_view value) {
    const auto is_lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    return !value.empty() && value.size() <= catalog_identifier_limit && is_lower_or_digit(value.front()) &&
           std::ranges::all_of(value, [&](char c) { return is_lower_or_digit(c) || c == '-' || c == '_'; });
}

bool is_team_catalog_identifier(std::string_view value) {
    const std::u32string points = text::decode_utf8_lossy(value);
    return !points.empty() && points.size() <= catalog_identifier_limit &&
           std::ranges::none_of(points, [](char32_t point) {
               return point < 0x21 || (point >= 0x7F && point <= 0x9F) || text::is_white_space(point);
           });
}

bool is_catalog_content(std::uint16_t kind, std::string_view content) {
    const auto parsed = json::parse(content);
    if (!parsed || !parsed->is_object() || parsed->contains("env_vars")) {
        return false;
    }
    if (kind == agent_catalog_kind) {
        const auto display_name = parsed->find("display_name");
        return display_name != parsed->end() && display_name->is_string();
    }
    const auto members = parsed->find("members");
    const auto name = parsed->find("name");
    return members != parsed->end() && members->is_array() && name != parsed->end() && name->is_string() &&
           !text::is_blank_text(name->get_ref<const std::string&>());
}

bool is_catalog_entry(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.created_at >= safe_integer_bound || event.content.size() > catalog_content_limit ||
        tags.empty()) {
        return false;
    }
    const bool tags_fit = std::ranges::all_of(tags, [&](const Tag& tag) {
        if (!is_pair(tag)) {
            return false;
        }
        if (tag[0] == "d") {
            return event.kind == agent_catalog_kind ? is_agent_catalog_identifier(tag[1])
                                                    : is_team_catalog_identifier(tag[1]);
        }
        if (tag[0] == "shared") {
            return tag[1] == "true";
        }
        return tag[0] == "client-id" && text::utf16_length(tag[1]) <= client_id_unit_limit;
    });
    return tags_fit && projects::count_tags_named(tags, "d") == 1 &&
           projects::count_tags_named(tags, "shared") <= 1 &&
           projects::count_tags_named(tags, "client-id") <= 1 &&
           is_catalog_content(event.kind, event.content);
}

bool is_canvas_save(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.content.size() > canvas_content_limit || tags.empty() ||
        projects::count_tags_named(tags, "h") != 1 ||
        projects::count_tags_named(tags, "expected-revision") > 1) {
        return false;
    }
    return std::ranges::all_of(tags, [](const Tag& tag) {
        if (is_pair(tag, "h")) {
            return text::is_lowercase_uuid(tag[1]);
        }
        if (is_pair(tag, "client-id")) {
            return text::utf16_length(tag[1]) <= client_id_unit_limit;
        }
        return is_pair(tag, "expected-revision") && (tag[1] == "none" || text::is_lower_hex(tag[1], 64));
    });
}

bool is_message_deletion(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.created_at >= safe_integer_bound || !event.content.empty() ||
        tags.size() > message_deletion_tag_limit || !std::ranges::all_of(tags, [](const Tag& tag) {
            return is_pair(tag) && is_named_one_of(tag, {"e", "h", "k", "client-id"});
        })) {
        return false;
    }
    const auto groups = collect_tags_named(tags, "h");
    const auto messages = collect_tags_named(tags, "e");
    const auto kinds = collect_tags_named(tags, "k");
    if (groups.size() != 1) {
        return false;
    }
    const std::size_t group_units = text::utf16_length((*groups.front())[1]);
    return group_units >= 1 && group_units <= group_value_unit_limit && !messages.empty() &&
           messages.size() <= deleted_message_limit && tag_values_are_hex64(messages) &&
           !has_repeated_tag_value(messages) && !kinds.empty() && kinds.size() <= deleted_kind_limit &&
           kind_tags_allowed(kinds);
}

// "30177", ":", a public key, ":" and 64 lowercase hexadecimal digits.
bool is_catalog_item_address(std::string_view value) {
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    const std::string_view identifier = value.substr(second + 1);
    return value.substr(0, first) == "30177" &&
           is_lowercase_hex_key(value.substr(first + 1, second - first - 1)) &&
           text::is_lower_hex(identifier, 64);
}

bool is_address_deletion(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.created_at >= safe_integer_bound || !event.content.empty() || tags.empty() ||
        has_repeated_tag_name(tags)) {
        return false;
    }
    const bool tags_fit = std::ranges::all_of(tags, [](const Tag& tag) {
        return is_pair(tag) && tag[1].size() <= address_deletion_value_limit &&
               is_named_one_of(tag, {"a", "k", "client-id"}) && (tag[0] != "k" || tag[1] == "30177");
    });
    const Tag* address = find_tag_named(tags, "a");
    return tags_fit && address != nullptr && is_catalog_item_address((*address)[1]);
}

std::expected<void, std::string> check_deletion(const EventTemplate& event) {
    if (is_message_deletion(event) || is_address_deletion(event) ||
        projects::is_project_coordinate_tags(event)) {
        return {};
    }
    return check_workflow_command_event(event.kind, event.content, event.tags);
}

std::expected<void, std::string> check_kind_rule(const url::Url& origin, const EventTemplate& event) {
    switch (event.kind) {
        case deletion_kind:
            return check_deletion(event);
        case channel_creation_kind:
            return check_channel_metadata_tags(event) ? std::expected<void, std::string>()
                                                      : refusal(invalid_channel_operation_error);
        case 9030:
        case 9031:
        case 9032:
            return check_p_tag_event(event.kind, event.content, event.tags)
                       ? std::expected<void, std::string>()
                       : refusal(invalid_member_change_error);
        case 20002:
            return is_typing_indicator(event) ? std::expected<void, std::string>()
                                              : refusal(invalid_typing_indicator_error);
        case 20003:
            return is_agent_presence(event) ? std::expected<void, std::string>()
                                            : refusal(invalid_agent_presence_error);
        case 22242:
            return check_relay_authentication(origin, event);
        case 28936:
            return event.content.empty() && event.tags == std::vector<Tag>{{"-"}}
                       ? std::expected<void, std::string>()
                       : refusal(invalid_leave_request_error);
        case agent_catalog_kind:
        case team_catalog_kind:
            return is_catalog_entry(event) ? std::expected<void, std::string>()
                                           : refusal(malformed_catalog_error);
        case 30620:
        case 46020:
            return check_workflow_command_event(event.kind, event.content, event.tags);
        case 40100:
            return is_canvas_save(event) ? std::expected<void, std::string>()
                                         : refusal(malformed_canvas_save_error);
        default:
            break;
    }
    if (projects::is_project_event_kind(event.kind)) {
        return projects::check_project_event(event);
    }
    if (std::ranges::find(unchecked_kinds, event.kind) != std::end(unchecked_kinds)) {
        return {};
    }
    return refusal(unsupported_event_error);
}

}  // namespace

std::expected<void, std::string> build_relay_sign_event(std::string_view community,
                                                        const EventTemplate& event) {
    ZUVO_ASSIGN_OR_RETURN(const url::Url origin, parse_relay_origin(community));
    return check_kind_rule(origin, event);
}

std::size_t relay_sign_size_limit(std::uint16_t kind) {
    if (kind == agent_catalog_kind || kind == team_catalog_kind) {
        return crypto::profile_event_size_limit;
    }
    if (kind == large_record_kind) {
        return crypto::large_record_event_size_limit;
    }
    return crypto::default_event_size_limit;
}

std::expected<void, std::string> check_channel_creation_support(const nlohmann::json& document) {
    const auto announces_groups = [&] {
        if (!document.is_object()) {
            return false;
        }
        const auto self = document.find("self");
        const auto nips = document.find("supported_nips");
        if (self == document.end() || !self->is_string() ||
            !is_lowercase_hex_key(self->get_ref<const std::string&>()) || nips == document.end() ||
            !nips->is_array()) {
            return false;
        }
        return std::ranges::any_of(*nips, [](const nlohmann::json& nip) {
            return (nip.is_number_unsigned() || nip.is_number_integer()) && nip == 29;
        });
    };
    if (!announces_groups()) {
        return refusal(channel_creation_unavailable_error);
    }
    return {};
}

std::optional<std::string> deletion_address(const EventTemplate& event) {
    if (event.kind != deletion_kind) {
        return std::nullopt;
    }
    const Tag* address = find_tag_named(event.tags, "a");
    if (address == nullptr || address->size() < 2) {
        return std::nullopt;
    }
    return (*address)[1];
}

std::expected<void, std::string> check_deletion_author(std::string_view address,
                                                       const crypto::SignedEvent& event) {
    const std::size_t first = address.find(':');
    if (first == std::string_view::npos) {
        return refusal(deletion_author_error);
    }
    const std::size_t second = address.find(':', first + 1);
    const std::string_view author =
        address.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
    if (author != event.pubkey) {
        return refusal(deletion_author_error);
    }
    return {};
}

}  // namespace zuvo::app::relay::channels
