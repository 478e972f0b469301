/*
 * Decides whether a catalog entry or a canvas save is well formed. Both checks bound the content
 * size, test the tags one by one and count them by name, so the tags may stand in any order. The
 * kind chooses between agent and team rules at two points, for the identifier and for the content.
 * Any kind other than the agent one takes the team rules, so callers must pass only those two
 * kinds to is_catalog_entry.
 */
#include "app/relay/channels/publication_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/relay/channels/channel_tag_forms.hpp"
#include "app/relay/projects/project_reference_checks.hpp"
#include "core/json/parse.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay::channels {
namespace {

using crypto::EventTemplate;
using crypto::Tag;

constexpr std::size_t catalog_content_limit = 65'535;
constexpr std::size_t catalog_identifier_limit = 64;
constexpr std::size_t client_id_unit_limit = 128;
constexpr std::size_t canvas_content_limit = 24'576;

bool is_agent_catalog_identifier(std::string_view value) {
    const auto is_lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // The first character must be a letter or digit, so "a-1" passes and "-a1" does not. Only
    // ASCII gets through, which makes the byte limit a character limit as well.
    return !value.empty() && value.size() <= catalog_identifier_limit && is_lower_or_digit(value.front()) &&
           std::ranges::all_of(value, [&](char c) { return is_lower_or_digit(c) || c == '-' || c == '_'; });
}

bool is_team_catalog_identifier(std::string_view value) {
    const std::u32string points = text::decode_utf8_lossy(value);
    // The limit counts code points here and not bytes: 64 letters of two bytes each still fit,
    // though they take 128 bytes.
    return !points.empty() && points.size() <= catalog_identifier_limit &&
           std::ranges::none_of(points, [](char32_t point) {
               // The ranges take out the ASCII controls with the space, then delete and the C1
               // controls; the last test is for white space above them.
               return point < 0x21 || (point >= 0x7F && point <= 0x9F) || text::is_white_space(point);
           });
}

bool is_catalog_content(std::uint16_t kind, std::string_view content) {
    const auto parsed = json::parse(content);
    // The presence of a top-level "env_vars" is enough to refuse the entry, even when its value is
    // null.
    if (!parsed || !parsed->is_object() || parsed->contains("env_vars")) {
        return false;
    }
    if (kind == agent_catalog_kind) {
        const auto display_name = parsed->find("display_name");
        return display_name != parsed->end() && display_name->is_string();
    }
    const auto members = parsed->find("members");
    const auto name = parsed->find("name");
    // The members array may be empty, but the name may not be blank. The string test must come
    // before get_ref, which throws on a value of another type.
    return members != parsed->end() && members->is_array() && name != parsed->end() && name->is_string() &&
           !text::is_blank_text(name->get_ref<const std::string&>());
}

}  // namespace

bool is_catalog_entry(const EventTemplate& event) {
    const std::vector<Tag>& tags = event.tags;
    if (event.created_at >= safe_integer_bound || event.content.size() > catalog_content_limit ||
        tags.empty()) {
        return false;
    }
    const bool tags_fit = std::ranges::all_of(tags, [&](const Tag& tag) {
        if (!is_name_value_tag(tag)) {
            return false;
        }
        if (tag[0] == "d") {
            return event.kind == agent_catalog_kind ? is_agent_catalog_identifier(tag[1])
                                                    : is_team_catalog_identifier(tag[1]);
        }
        if (tag[0] == "shared") {
            return tag[1] == "true";
        }
        // A name that is none of the three also ends up here and fails the first comparison.
        return tag[0] == "client-id" && text::utf16_length(tag[1]) <= client_id_unit_limit;
    });
    // The test above sees one tag at a time and cannot notice a repeat, so the counts are taken
    // here. The content is parsed last, once the cheaper tests have passed.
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
        if (is_name_value_tag(tag, "h")) {
            return text::is_lowercase_uuid(tag[1]);
        }
        if (is_name_value_tag(tag, "client-id")) {
            return text::utf16_length(tag[1]) <= client_id_unit_limit;
        }
        // The value is either the word "none" or 64 hexadecimal digits. A tag of another name or
        // size, which no branch above took, is refused here as well.
        return is_name_value_tag(tag, "expected-revision") &&
               (tag[1] == "none" || text::is_lower_hex(tag[1], 64));
    });
}

}  // namespace zuvo::app::relay::channels
