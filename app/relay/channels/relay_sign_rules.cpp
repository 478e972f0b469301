/*
 * Decides whether an event may be signed for a relay, by a rule chosen from its kind. The
 * community is parsed into an origin first, and then the event goes to check_kind_rule, which
 * knows the kinds with a case of their own, the project kinds and those listed as unchecked; a
 * kind in none of these groups is refused. The checks only read the event: they neither sign it
 * nor apply the size limit, which a caller gets from relay_sign_size_limit. The check of a relay's
 * JSON document stands apart and tells whether channels can be created there.
 */
#include "app/relay/channels/relay_sign_rules.hpp"
#include "app/identity/relay_event_signing.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "app/relay/channels/channel_metadata_tags.hpp"
#include "app/relay/channels/channel_tag_forms.hpp"
#include "app/relay/channels/deletion_rules.hpp"
#include "app/relay/channels/event_checks.hpp"
#include "app/relay/channels/publication_rules.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_websocket_url.hpp"
#include "app/relay/client/tags/event_tag_finders.hpp"
#include "app/relay/client/tags/event_tag_predicates.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "app/relay/projects/project_event_rules.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"

namespace zuvo::app::relay::channels {
namespace {

using crypto::EventTemplate;
using crypto::Tag;

constexpr std::size_t presence_tag_limit = 256;
constexpr std::size_t challenge_byte_limit = 4096;

// Kinds signed as the interface composed them.
constexpr std::uint16_t unchecked_kinds[] = {0,     7,     9,     1984,  9000,  9001, 20001,
                                             30030, 30177, 30315, 40003, 42000, 45010};

bool is_typing_indicator(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    // The emptiness test must come before tags[0] is read, and the upper limit leaves only lengths
    // 1, 2 and 3 for the cases below.
    if (!event.content.empty() || tags.empty() || tags.size() > 3 || !is_group_tag(tags[0])) {
        return false;
    }
    // A lone reference must be a "reply". With two, the "root" comes first and the "reply" second,
    // so a group with only a "root" is refused, and so is the reverse order.
    if (tags.size() == 2) {
        return is_event_reference_tag(tags[1], "reply");
    }
    return tags.size() == 1 ||
           (is_event_reference_tag(tags[1], "root") && is_event_reference_tag(tags[2], "reply"));
}

bool is_agent_presence(const EventTemplate& event) {
    // The content must match exactly, so "Online" is refused; 256 tags pass and 257 do not.
    return (event.content == "online" || event.content == "offline") && !event.tags.empty() &&
           event.tags.size() <= presence_tag_limit && tags_all_pubkey_refs(event.tags);
}

std::expected<void, std::string> check_relay_authentication(const url::Url& origin,
                                                            const EventTemplate& event) {
    // The event names its relay by a WebSocket address, so the community's origin is brought into
    // that form before the two are compared. An origin that has no such form is reported as an
    // invalid relay and not as a mismatch.
    const std::optional<url::Url> websocket = websocket_origin_of(origin);
    if (!websocket) {
        return failure(invalid_relay_error);
    }
    const auto relays = collect_tags_named(event.tags, "relay");
    const auto challenges = collect_tags_named(event.tags, "challenge");
    // Two tags in all, one of each name, leave no room for any other. The counts are tested before
    // front() is used, which an empty result would not allow.
    if (!event.content.empty() || event.tags.size() != 2 || relays.size() != 1 || challenges.size() != 1 ||
        !is_name_value_tag(*relays.front()) || !is_name_value_tag(*challenges.front())) {
        return failure(relay_authentication_mismatch_error);
    }
    const std::string& challenge = (*challenges.front())[1];
    // The two addresses are compared as parsed URLs and not as text. The match keeps an
    // authentication event from being approved for a relay other than the community's own.
    const auto relay = url::Url::parse((*relays.front())[1]);
    if (!relay || *relay != *websocket || challenge.empty() || challenge.size() > challenge_byte_limit) {
        return failure(relay_authentication_mismatch_error);
    }
    return {};
}

// The checks that only answer yes or no get their error text here, while those for deletions,
// relay authentication, workflows and projects bring their own.
std::expected<void, std::string> check_kind_rule(const url::Url& origin, const EventTemplate& event) {
    switch (event.kind) {
        case deletion_kind:
            return check_deletion(event);
        case channel_creation_kind:
            return check_channel_metadata_tags(event) ? std::expected<void, std::string>()
                                                      : failure(invalid_channel_operation_error);
        case 9030:
        case 9031:
        case 9032:
            return check_p_tag_event(event.kind, event.content, event.tags)
                       ? std::expected<void, std::string>()
                       : failure(invalid_member_change_error);
        case 20002:
            return is_typing_indicator(event) ? std::expected<void, std::string>()
                                              : failure(invalid_typing_indicator_error);
        case 20003:
            return is_agent_presence(event) ? std::expected<void, std::string>()
                                            : failure(invalid_agent_presence_error);
        case 22242:
            return check_relay_authentication(origin, event);
        case 28936:
            // There must be exactly one tag, holding the single string "-"; a second string in it
            // or a second tag makes the comparison fail.
            return event.content.empty() && event.tags == std::vector<Tag>{{"-"}}
                       ? std::expected<void, std::string>()
                       : failure(invalid_leave_request_error);
        case agent_catalog_kind:
        case team_catalog_kind:
            return is_catalog_entry(event) ? std::expected<void, std::string>()
                                           : failure(malformed_catalog_error);
        case 30620:
        case 46020:
            return check_workflow_command_event(event.kind, event.content, event.tags);
        case 40100:
            return is_canvas_save(event) ? std::expected<void, std::string>()
                                         : failure(malformed_canvas_save_error);
        default:
            break;
    }
    // This comes before the unchecked list, so a project kind would get its own check even if it
    // were also listed there.
    if (projects::is_project_event_kind(event.kind)) {
        return projects::check_project_event(event);
    }
    if (std::ranges::find(unchecked_kinds, event.kind) != std::end(unchecked_kinds)) {
        return {};
    }
    // A kind is refused by default, so supporting a new one takes a case above, a project rule or
    // a place in the unchecked list.
    return failure(unsupported_event_error);
}

}  // namespace

std::expected<void, std::string> build_relay_sign_event(std::string_view community,
                                                        const EventTemplate& event) {
    // The origin is parsed for all kinds, though only relay authentication uses it, so a community
    // that does not parse is refused even for an unchecked kind.
    ZUVO_ASSIGN_OR_RETURN(const url::Url origin, parse_relay_origin(community));
    return check_kind_rule(origin, event);
}

// The limit depends on the kind alone. An unsupported kind gets the default too, so having a limit
// does not mean that the kind may be signed.
std::size_t relay_sign_size_limit(std::uint16_t kind) {
    if (kind == agent_catalog_kind || kind == team_catalog_kind) {
        return identity::profile_event_size_limit;
    }
    if (kind == large_record_kind) {
        return identity::large_record_event_size_limit;
    }
    return identity::default_event_size_limit;
}

std::expected<void, std::string> check_channel_creation_support(const nlohmann::json& document) {
    // Gathering the tests in one function lets every unmet condition, from a document that is no
    // object to a missing number, end in the same error.
    const auto announces_groups = [&] {
        if (!document.is_object()) {
            return false;
        }
        const auto self = document.find("self");
        const auto nips = document.find("supported_nips");
        // Presence is tested before type, and type before the value is read; in another order a
        // missing or non-string "self" would be read as text.
        if (self == document.end() || !self->is_string() ||
            !is_lowercase_hex_key(self->get_ref<const std::string&>()) || nips == document.end() ||
            !nips->is_array()) {
            return false;
        }
        return std::ranges::any_of(*nips, [](const nlohmann::json& nip) {
            // Only a JSON integer counts: 29 passes, while the string "29" and the number 29.0 do
            // not. An empty list has no match and so means no support.
            return (nip.is_number_unsigned() || nip.is_number_integer()) && nip == 29;
        });
    };
    if (!announces_groups()) {
        return failure(channel_creation_unavailable_error);
    }
    return {};
}

}  // namespace zuvo::app::relay::channels
