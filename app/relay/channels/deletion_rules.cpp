/*
 * Decides whether a deletion is well formed by trying its forms in turn. A form that does not fit
 * gives no reason, so the error text comes from the workflow check that runs last. The message and
 * address forms do not look at the kind, which the caller must have settled. The two address
 * functions serve a later stage: one takes the address out of the template, and the other compares
 * the author in it with the key of the signed event.
 */
#include "app/relay/channels/deletion_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/relay/channels/channel_tag_forms.hpp"
#include "app/relay/channels/event_checks.hpp"
#include "app/relay/client/tags/event_tag_finders.hpp"
#include "app/relay/client/tags/event_tag_predicates.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "app/relay/projects/project_reference_checks.hpp"
#include "core/failure.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::relay::channels {
namespace {

using crypto::EventTemplate;
using crypto::Tag;

// One group, 100 messages and 3 kinds make 104 tags, which leaves 2 places for "client-id".
constexpr std::size_t message_deletion_tag_limit = 106;
constexpr std::size_t deleted_message_limit = 100;
constexpr std::size_t deleted_kind_limit = 3;
constexpr std::size_t group_value_unit_limit = 256;
constexpr std::size_t address_deletion_value_limit = 256;

bool is_message_deletion(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.created_at >= safe_integer_bound || !event.content.empty() ||
        tags.size() > message_deletion_tag_limit || !std::ranges::all_of(tags, [](const Tag& tag) {
            return is_name_value_tag(tag) && is_tag_named_one_of(tag, {"e", "h", "k", "client-id"});
        })) {
        return false;
    }
    // From here on each tag is known to hold two strings, so its value can be read without a
    // further size test.
    const auto groups = collect_tags_named(tags, "h");
    const auto messages = collect_tags_named(tags, "e");
    const auto kinds = collect_tags_named(tags, "k");
    if (groups.size() != 1) {
        return false;
    }
    // The length is counted in UTF-16 units and not in bytes: an emoji that takes 4 bytes in UTF-8
    // uses up 2 of the 256.
    const std::size_t group_units = text::utf16_length((*groups.front())[1]);
    return group_units >= 1 && group_units <= group_value_unit_limit && !messages.empty() &&
           messages.size() <= deleted_message_limit && tag_values_are_hex64(messages) &&
           !has_repeated_tag_value(messages) && !kinds.empty() && kinds.size() <= deleted_kind_limit &&
           kind_tags_allowed(kinds);
}

// "30177", ":", a public key, ":" and 64 lowercase hexadecimal digits.
bool is_catalog_item_address(std::string_view value) {
    // A missing first colon carries npos over into the second position, so one test covers both.
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    const std::string_view identifier = value.substr(second + 1);
    // In "30177:K:D" the first colon is at 5 and, with a 64-digit K, the second at 70, so the key
    // is the 70 - 5 - 1 = 64 characters from position 6.
    return value.substr(0, first) == "30177" &&
           is_lowercase_hex_key(value.substr(first + 1, second - first - 1)) &&
           text::is_lower_hex(identifier, 64);
}

bool is_address_deletion(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    // With no name repeated there is at most one "a" tag, so the address found below is the only
    // one.
    if (event.created_at >= safe_integer_bound || !event.content.empty() || tags.empty() ||
        has_repeated_tag_name(tags)) {
        return false;
    }
    const bool tags_fit = std::ranges::all_of(tags, [](const Tag& tag) {
        return is_name_value_tag(tag) && tag[1].size() <= address_deletion_value_limit &&
               is_tag_named_one_of(tag, {"a", "k", "client-id"}) && (tag[0] != "k" || tag[1] == "30177");
    });
    const Tag* address = find_tag_named(tags, "a");
    return tags_fit && address != nullptr && is_catalog_item_address((*address)[1]);
}

}  // namespace

std::expected<void, std::string> check_deletion(const EventTemplate& event) {
    if (is_message_deletion(event) || is_address_deletion(event) ||
        projects::is_project_coordinate_tags(event)) {
        return {};
    }
    return check_workflow_command_event(event.kind, event.content, event.tags);
}

std::optional<std::string> deletion_address(const EventTemplate& event) {
    if (event.kind != deletion_kind) {
        return std::nullopt;
    }
    const Tag* address = find_tag_named(event.tags, "a");
    // No address is an ordinary outcome and not an error: a deletion that names its messages by
    // "e" has none to compare.
    if (address == nullptr || address->size() < 2) {
        return std::nullopt;
    }
    return (*address)[1];
}

std::expected<void, std::string> check_deletion_author(std::string_view address,
                                                       const crypto::SignedEvent& event) {
    const std::size_t first = address.find(':');
    if (first == std::string_view::npos) {
        return failure(deletion_author_error);
    }
    // Without a second colon the count passed to substr is npos, which takes the rest of the text:
    // in "30177:K" the author is K.
    const std::size_t second = address.find(':', first + 1);
    const std::string_view author =
        address.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
    if (author != event.pubkey) {
        return failure(deletion_author_error);
    }
    return {};
}

}  // namespace zuvo::app::relay::channels
