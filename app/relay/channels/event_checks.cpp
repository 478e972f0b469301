/*
 * Checks two families of commands from their kind, content and tags alone. Member changes have
 * their tags matched by position, while workflow commands may carry theirs in any order and have
 * them found by name. The workflow check first bounds the sizes and restricts the names, then
 * picks out the tags it needs, and last looks at their values. Its refusals all end in one yes or
 * no, which check_workflow_command_event turns into a single error text.
 */
#include "app/relay/channels/event_checks.hpp"

#include <algorithm>
#include <array>

#include "app/relay/client/tags/event_tag_finders.hpp"
#include "app/relay/client/tags/event_tag_predicates.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "core/text/uuid_text.hpp"

namespace zuvo::app::relay::channels {

namespace {

constexpr std::uint16_t workflow_definition_kind = 30620;
constexpr std::uint16_t deletion_kind = 5;
constexpr std::size_t workflow_tag_limit = 8;
constexpr std::size_t workflow_content_limit = 24000;
constexpr std::size_t workflow_entry_limit = 256;
constexpr std::array<std::string_view, 5> workflow_tag_names = {"a", "d", "h", "client-id",
                                                                "expected-revision"};

bool is_role_tag(const crypto::Tag& tag) {
    return tag.size() == 2 && tag[0] == "role" && (tag[1] == "member" || tag[1] == "admin");
}

bool is_pubkey_pair(const crypto::Tag& tag) {
    return tag.size() == 2 && tag[0] == "p" && is_lowercase_hex_key(tag[1]);
}

bool is_workflow_tag(const crypto::Tag& tag) {
    return tag.size() == 2 && tag[0].size() <= workflow_entry_limit &&
           tag[1].size() <= workflow_entry_limit &&
           std::ranges::find(workflow_tag_names, tag[0]) != workflow_tag_names.end();
}

// "30620:", the author's key, ":" and the workflow's UUID.
bool is_workflow_address(std::string_view value) {
    const std::size_t first = value.find(':');
    if (first == std::string_view::npos) {
        return false;
    }
    const std::size_t second = value.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    // In "30620:K:U" the first colon is at 5 and, with a 64-digit K, the second at 70. A third
    // colon would stay in the last part and fail the UUID test.
    return value.substr(0, first) == "30620" &&
           is_lowercase_hex_key(value.substr(first + 1, second - first - 1)) &&
           text::is_lowercase_uuid(value.substr(second + 1));
}

bool is_well_formed_workflow_command(std::uint16_t kind, std::string_view content,
                                     std::span<const crypto::Tag> tags) {
    if (tags.size() > workflow_tag_limit || content.size() > workflow_content_limit || tags.empty()) {
        return false;
    }
    // Only a definition may carry content; a deletion or a kind 46020 command with even one byte
    // of it is refused.
    if (!content.empty() && kind != workflow_definition_kind) {
        return false;
    }
    if (!std::ranges::all_of(tags, is_workflow_tag)) {
        return false;
    }
    const auto group_tags = collect_tags_named(tags, "h");
    if (group_tags.size() != 1) {
        return false;
    }
    // A deletion points at its workflow by the full address in "a", while the other kinds give the
    // bare UUID in "d". The kind thus picks both the tag to look for and, further down, the form
    // its value must have.
    const std::string_view address_name = kind == deletion_kind ? "a" : "d";
    const auto address_tags = collect_tags_named(tags, address_name);
    if (address_tags.size() != 1) {
        return false;
    }
    if (find_conflicting_address_tag(tags, address_name, kind) || has_repeated_tag_name(tags)) {
        return false;
    }
    // The count of exactly one makes front() valid, and is_workflow_tag has made sure that the tag
    // has a second string.
    const std::string& address = (*address_tags.front())[1];
    if (kind == deletion_kind ? !is_workflow_address(address) : !text::is_lowercase_uuid(address)) {
        return false;
    }
    if (!text::is_lowercase_uuid((*group_tags.front())[1])) {
        return false;
    }
    return tag_values_are_hex64(collect_tags_named(tags, "expected-revision"));
}

}  // namespace

bool check_p_tag_event(std::uint16_t kind, std::string_view content, std::span<const crypto::Tag> tags) {
    if (!content.empty()) {
        return false;
    }
    // Kind 9031 names a member and no role, so a second tag is refused. For 9030 and 9032 the key
    // must come first and the role second; the reverse order fails.
    if (kind == 9031) {
        return tags.size() == 1 && is_pubkey_pair(tags[0]);
    }
    if (kind == 9030 || kind == 9032) {
        return tags.size() == 2 && is_pubkey_pair(tags[0]) && is_role_tag(tags[1]);
    }
    return false;
}

std::expected<void, std::string> check_workflow_command_event(std::uint16_t kind, std::string_view content,
                                                              std::span<const crypto::Tag> tags) {
    if (!is_well_formed_workflow_command(kind, content, tags)) {
        return std::unexpected(std::string(malformed_workflow_command_error));
    }
    return {};
}

}  // namespace zuvo::app::relay::channels
