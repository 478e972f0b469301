/*
 * Checks the tags of a channel creation in one forward pass, so their order matters as much as
 * their form. The first four tags are matched by position; after them a single index moves on
 * through the optional groups, and each step takes only tags of its own name. A tag that is out of
 * place is left for the last loop, which refuses it. Nothing is kept between calls, and the result
 * is a plain yes or no that the caller turns into an error.
 */
#include "app/relay/channels/channel_metadata_tags.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app/relay/channels/channel_tag_forms.hpp"
#include "app/relay/channels/relay_sign_rules.hpp"
#include "app/relay/client/tags/event_tag_finders.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay::channels {
namespace {

constexpr std::size_t fewest_tags = 4;
// The fullest form has 4 fixed tags, 1 about, 1 ttl, 8 topics, 32 members and 1 client-id, which
// makes 47.
constexpr std::size_t most_tags = 47;
constexpr std::size_t member_tag_limit = 32;

bool is_named(const crypto::Tag& tag, std::string_view name) {
    return !tag.empty() && tag[0] == name;
}

bool is_listed(const std::vector<std::string_view>& earlier, std::string_view value) {
    return std::ranges::find(earlier, value) != earlier.end();
}

bool has_fixed_head(const std::vector<crypto::Tag>& tags) {
    const auto group = find_tag_value(tags, 0, "h");
    const auto name = find_tag_value(tags, 1, "name");
    const auto visibility = find_tag_value(tags, 2, "visibility");
    const auto channel_type = find_tag_value(tags, 3, "channel_type");
    if (!group || !name || !visibility || !channel_type) {
        return false;
    }
    return text::is_lowercase_uuid(*group) && !text::is_blank_text(*name) &&
           text::scalar_count(*name) <= channel_name_character_limit &&
           (*visibility == "open" || *visibility == "private") &&
           (*channel_type == "stream" || *channel_type == "system");
}

}  // namespace

bool check_channel_metadata_tags(const crypto::EventTemplate& event) {
    const std::vector<crypto::Tag>& tags = event.tags;
    if (event.kind != channel_creation_kind || !event.content.empty() || tags.size() < fewest_tags ||
        tags.size() > most_tags || !has_fixed_head(tags)) {
        return false;
    }
    std::size_t position = fewest_tags;
    // The name alone decides whether this is the optional tag, so a malformed "about" is refused
    // here and not passed over. With "ttl" before "about", the index is already past this step and
    // the event fails in the last loop.
    if (position < tags.size() && is_named(tags[position], "about")) {
        if (!is_name_value_tag(tags[position], "about") ||
            text::scalar_count(tags[position][1]) > channel_about_character_limit) {
            return false;
        }
        ++position;
    }
    if (position < tags.size() && is_named(tags[position], "ttl")) {
        if (!is_name_value_tag(tags[position], "ttl") || !is_time_to_live(tags[position][1])) {
            return false;
        }
        ++position;
    }
    // The views point into the event's own tags, which stay unchanged while the check runs.
    std::vector<std::string_view> topics;
    for (; position < tags.size() && is_named(tags[position], "t"); ++position) {
        const crypto::Tag& tag = tags[position];
        // The count is tested before the push, so a ninth topic is refused even when it is well
        // formed.
        if (!is_name_value_tag(tag, "t") || topics.size() == topic_tag_limit || !is_slug_text(tag[1]) ||
            is_listed(topics, tag[1])) {
            return false;
        }
        topics.push_back(tag[1]);
    }
    std::vector<std::string_view> members;
    for (; position < tags.size(); ++position) {
        const crypto::Tag& tag = tags[position];
        if (is_named(tag, "p")) {
            if (!is_name_value_tag(tag, "p") || !is_lowercase_hex_key(tag[1]) || is_listed(members, tag[1]) ||
                members.size() == member_tag_limit) {
                return false;
            }
            members.push_back(tag[1]);
            continue;
        }
        if (is_named(tag, "client-id")) {
            // Nothing may follow this tag: among 10 tags it passes only at position 9.
            return is_name_value_tag(tag, "client-id") && text::is_lowercase_uuid(tag[1]) &&
                   position + 1 == tags.size();
        }
        return false;
    }
    return true;
}

}  // namespace zuvo::app::relay::channels
