/*
 * Decides whether an event given as JSON has exactly the shape its route allows, and returns it as
 * a template. build_channel_lifecycle_event converts the JSON, then follows_route finds the rule
 * function in the routes table and runs it. The rules check tags by count and position, so an
 * extra or misplaced tag is enough for a refusal. When an author is expected, the original JSON
 * must also name that author and carry a signature that verifies.
 */
#include "app/relay/channels/channel_lifecycle_event.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "app/relay/channels/channel_tag_forms.hpp"
#include "app/relay/client/outgoing_signature.hpp"
#include "app/relay/client/tags/event_tag_finders.hpp"
#include "app/relay/client/tags/event_template_from_value.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay::channels {
namespace {

using crypto::Tag;

// An exclusive bound: the largest time accepted is 2^63 - 1, the top of a signed 64-bit integer.
constexpr std::uint64_t created_at_bound = std::uint64_t{1} << 63;
// Also exclusive, and tighter. Below 2^53 a double holds each whole number exactly; member
// administration must pass both bounds.
constexpr std::uint64_t member_created_at_bound = std::uint64_t{1} << 53;
// Huddle rooms describe themselves with this text; a channel may not pass for one.
constexpr std::string_view huddle_description_mark = "Zuvo Huddle (";

bool is_group_id_tag(const Tag& tag) {
    return is_name_value_tag(tag, "h") && text::is_lowercase_uuid(tag[1]);
}

bool is_true_or_false_tag(const Tag& tag, std::string_view name) {
    return is_name_value_tag(tag, name) && (tag[1] == "true" || tag[1] == "false");
}

bool is_key_tag(const Tag& tag) {
    return is_name_value_tag(tag, "p") && is_lowercase_hex_key(tag[1]);
}

// Not empty, at most 120 characters, and no white space or "#" at the start or white space at
// the end.
bool is_channel_name(std::string_view name) {
    // Counted in code points, not bytes, so 120 accented letters still fit. The empty check has to
    // come before front() and back() are read. "#general" is refused, "a#b" is allowed.
    const std::u32string points = text::decode_utf8_lossy(name);
    if (points.empty() || points.size() > channel_name_character_limit) {
        return false;
    }
    return !text::is_white_space(points.front()) && points.front() != U'#' &&
           !text::is_white_space(points.back());
}

// No topics at all is fine, and a single "t" tag with an empty value passes before the slug check.
// Otherwise each tag must hold a slug, without repeats and within the limit.
bool are_topic_tags(std::span<const Tag> topics) {
    if (topics.empty()) {
        return true;
    }
    if (topics.size() == 1 && topics[0] == Tag{"t", ""}) {
        return true;
    }
    if (topics.size() > topic_tag_limit) {
        return false;
    }
    // Views into the tags themselves, valid because the list does not outlive this call.
    std::vector<std::string_view> seen;
    for (const Tag& tag : topics) {
        if (!is_name_value_tag(tag, "t") || !is_slug_text(tag[1]) ||
            std::ranges::find(seen, tag[1]) != seen.end()) {
            return false;
        }
        seen.push_back(tag[1]);
    }
    return true;
}

bool is_details_time_to_live(std::string_view value) {
    return value.empty() || is_time_to_live(value);
}

// The tag order is fixed: "h", "name", "about", then an optional "ttl" or a "visibility" with an
// optional "ttl" after it, then topics. With "ttl" before "visibility", the latter lands among the
// topics and the event is refused.
bool follows_channel_details(const crypto::EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.kind != 9002 || tags.size() < 3 || !is_name_value_tag(tags[0], "h") ||
        !is_name_value_tag(tags[1], "name") || !is_name_value_tag(tags[2], "about")) {
        return false;
    }
    // Index of the first topic tag. It moves only past tags known to exist, so subspan stays in
    // range: with "visibility" and "ttl" it becomes 5, and five tags in all leave an empty topic
    // list. An unknown fourth tag stays in the topic range and fails there.
    std::size_t topics_start = 3;
    if (tags.size() > 3 && tags[3].size() == 2) {
        if (tags[3][0] == "ttl") {
            if (!is_details_time_to_live(tags[3][1])) {
                return false;
            }
            topics_start = 4;
        } else if (tags[3][0] == "visibility") {
            if (tags[3][1] != "open" && tags[3][1] != "private") {
                return false;
            }
            topics_start = 4;
            if (tags.size() > 4 && is_name_value_tag(tags[4], "ttl")) {
                if (!is_details_time_to_live(tags[4][1])) {
                    return false;
                }
                topics_start = 5;
            }
        }
    }
    if (!are_topic_tags(std::span(tags).subspan(topics_start))) {
        return false;
    }
    // The huddle text is refused anywhere in the description, not just at its start; an empty
    // description passes.
    const std::string& about = tags[2][1];
    return text::is_lowercase_uuid(tags[0][1]) && is_channel_name(tags[1][1]) &&
           text::scalar_count(about) <= channel_about_character_limit &&
           about.find(huddle_description_mark) == std::string::npos;
}

// Two tags are enough. A third must be an "auth" tag whose key differs from the one in the "p"
// tag.
bool follows_identity_archive(const crypto::EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if ((event.kind != 9035 && event.kind != 9036) || (tags.size() != 2 && tags.size() != 3) ||
        tags[0] != Tag{"-"} || !is_key_tag(tags[1])) {
        return false;
    }
    if (tags.size() == 2) {
        return true;
    }
    const Tag& auth = tags[2];
    return auth.size() == 4 && auth[0] == "auth" && is_lowercase_hex_key(auth[1]) && auth[1] != tags[1][1] &&
           is_signature_text(auth[2]);
}

// Kind 9002 is shared by three routes. Here it needs exactly two tags, the second being
// "archived"; default membership wants "auto_join" in that place, and channel details at least
// three tags.
bool follows_channel_lifecycle(const crypto::EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    switch (event.kind) {
        case 9002:
            return tags.size() == 2 && is_group_id_tag(tags[0]) && is_true_or_false_tag(tags[1], "archived");
        case 9008:
        case 9021:
        case 9022:
        case 41012:
            return tags.size() == 1 && is_group_id_tag(tags[0]);
        default:
            return false;
    }
}

bool follows_member_administration(const crypto::EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.created_at >= member_created_at_bound) {
        return false;
    }
    // A removal must not carry a role, while kind 9000 must name one of the three roles, so
    // "owner" is refused.
    if (event.kind == 9001) {
        return tags.size() == 2 && is_group_id_tag(tags[0]) && is_key_tag(tags[1]);
    }
    if (event.kind == 9000) {
        return tags.size() == 3 && is_group_id_tag(tags[0]) && is_key_tag(tags[1]) &&
               is_name_value_tag(tags[2], "role") &&
               (tags[2][1] == "member" || tags[2][1] == "admin" || tags[2][1] == "guest");
    }
    return false;
}

bool follows_default_membership(const crypto::EventTemplate& event) {
    return event.kind == 9002 && event.tags.size() == 2 && is_group_id_tag(event.tags[0]) &&
           is_true_or_false_tag(event.tags[1], "auto_join");
}

// Ties a route name to its rule function. A name without an entry in the table is refused.
struct Route {
    std::string_view name;
    bool (*rules)(const crypto::EventTemplate&);
};

constexpr Route routes[] = {
    {"channel-details", &follows_channel_details},
    {"identity-archive", &follows_identity_archive},
    {"channel-lifecycle", &follows_channel_lifecycle},
    {"member-administration", &follows_member_administration},
    {"channel-default-membership", &follows_default_membership},
};

bool follows_route(std::string_view route, const crypto::EventTemplate& event) {
    const auto found = std::ranges::find(routes, route, &Route::name);
    // Conditions shared by all routes. The lookup result is tested first because found is
    // dereferenced below.
    if (found == std::end(routes) || !event.content.empty() || event.created_at >= created_at_bound) {
        return false;
    }
    return found->rules(event);
}

std::unexpected<std::string> refused() {
    return std::unexpected(std::string(invalid_channel_lifecycle_error));
}

}  // namespace

std::expected<crypto::EventTemplate, std::string> build_channel_lifecycle_event(
    std::string_view route, const nlohmann::json& event, std::optional<std::string_view> expected_author) {
    auto event_template = event_template_from_value(event, invalid_channel_lifecycle_error);
    if (!event_template) {
        return event_template;
    }
    if (!follows_route(route, *event_template)) {
        return refused();
    }
    // Without an expected author the event is still to be signed, so its shape is all there is to
    // check.
    if (!expected_author) {
        return event_template;
    }
    const auto author = event.find("pubkey");
    if (author == event.end() || !author->is_string() ||
        author->get_ref<const std::string&>() != *expected_author) {
        return refused();
    }
    // On other routes the left side is an empty optional, which never equals a key, so only member
    // administration can be refused here.
    if (administered_member(route, *event_template) == *expected_author) {
        return refused();
    }
    // Checks the original JSON, since the signature belongs to that and not to the template. A
    // failure passes on its own error text.
    if (auto verified = verify_outgoing_signature(event); !verified) {
        return std::unexpected(std::move(verified.error()));
    }
    return event_template;
}

// The result points into the event's tags, so the event must stay alive and unmoved while it is
// used.
std::optional<std::string_view> administered_member(std::string_view route,
                                                    const crypto::EventTemplate& event) {
    if (route != "member-administration") {
        return std::nullopt;
    }
    return find_tag_value(event.tags, 1, "p");
}

}  // namespace zuvo::app::relay::channels
