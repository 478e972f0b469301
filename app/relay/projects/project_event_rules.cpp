/*
 * Judges an unsigned event by the rules of its kind. The public check first tests the kind, then
 * the minimum shape of the tags, and then calls the one predicate for that family. Repository,
 * project and task events count and match their own tags, while statuses and comments leave most
 * of that to the shared thread check. Every refusal ends in the same error, so a caller cannot
 * tell which rule failed.
 */
#include "app/relay/projects/project_event_rules.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "app/relay/client/tags/event_tag_predicates.hpp"
#include "app/relay/client/tags/tag_value_forms.hpp"
#include "app/relay/projects/project_reference_checks.hpp"

namespace zuvo::app::relay::projects {
namespace {

constexpr std::uint16_t comment_kind = 1;
constexpr std::uint16_t task_kind = 1621;
constexpr std::uint16_t first_status_kind = 1630;
constexpr std::uint16_t last_status_kind = 1633;
constexpr std::uint16_t repository_kind = 30617;
constexpr std::uint16_t project_kind = 30621;

// Limits on sizes count bytes, as they are compared with std::string::size(). This one caps the
// tags of repository, project and task events; thread events get their cap from the thread check.
constexpr std::size_t family_tag_limit = 256;
constexpr std::size_t value_limit = 2048;
constexpr std::size_t repository_content_limit = 2048;
constexpr std::size_t text_content_limit = 32'768;
constexpr std::size_t project_identifier_limit = 1024;
constexpr std::size_t address_tag_limit = 64;
constexpr std::size_t topic_tag_limit = 8;

constexpr std::array<std::string_view, 4> repository_names = {"d", "name", "description", "zuvo-channel"};
constexpr std::array<std::string_view, 7> project_names = {
    "d", "a", "name", "description", "zuvo-channel", "zuvo-visibility", "zuvo-related-channel"};
constexpr std::array<std::string_view, 4> task_names = {"a", "p", "t", "subject"};
constexpr std::array<std::string_view, 2> status_names = {"a", "p"};
constexpr std::array<std::string_view, 4> comment_names = {"a", "p", "t", "prior"};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

// An event without tags is refused here, before the all_of checks that an empty list would pass.
bool tag_count_fits(std::span<const Tag> tags) {
    return !tags.empty() && tags.size() <= family_tag_limit;
}

bool is_repository_announcement(const crypto::EventTemplate& event) {
    if (event.content.size() > repository_content_limit || !tag_count_fits(event.tags)) {
        return false;
    }
    // Exactly a name and a non-empty value, so a known tag with a third string is refused as well.
    const bool tags_fit = std::ranges::all_of(event.tags, [](const Tag& tag) {
        return tag.size() == 2 && is_one_of(tag[0], repository_names) && !tag[1].empty() &&
               tag[1].size() <= value_limit;
    });
    // The description may be missing, but the other three names must each occur exactly once.
    return tags_fit && count_tags_named(event.tags, "d") == 1 && count_tags_named(event.tags, "name") == 1 &&
           count_tags_named(event.tags, "zuvo-channel") == 1 &&
           count_tags_named(event.tags, "description") <= 1;
}

bool is_project_record(const crypto::EventTemplate& event) {
    if (!event.content.empty() || !tag_count_fits(event.tags)) {
        return false;
    }
    const bool tags_fit = std::ranges::all_of(event.tags, [](const Tag& tag) {
        // Only an "a" tag may carry a third string. That string may be empty, unlike the value,
        // but it counts against the same byte limit.
        const bool shape = tag.size() == 2 || (tag.size() == 3 && tag[0] == "a");
        return shape && is_one_of(tag[0], project_names) && !tag[1].empty() &&
               std::ranges::all_of(tag, [](const std::string& text) { return text.size() <= value_limit; });
    });
    // "a" and "zuvo-related-channel" may be absent or repeated up to 64 times each, counted
    // separately.
    if (!tags_fit || count_tags_named(event.tags, "d") != 1 || count_tags_named(event.tags, "name") != 1 ||
        count_tags_named(event.tags, "description") > 1 ||
        count_tags_named(event.tags, "zuvo-visibility") > 1 ||
        count_tags_named(event.tags, "a") > address_tag_limit ||
        count_tags_named(event.tags, "zuvo-related-channel") > address_tag_limit) {
        return false;
    }
    // Runs after the shape check, so tag[1] exists. An identifier of 1500 bytes passes the general
    // limit of 2048 but fails here at 1024; each "a" must also be a repository coordinate.
    return std::ranges::all_of(event.tags, [](const Tag& tag) {
        if (tag[0] == "d") {
            return tag[1].size() <= project_identifier_limit;
        }
        return tag[0] != "a" || is_repository_coordinate(tag[1]);
    });
}

bool is_task(const crypto::EventTemplate& event) {
    if (event.content.size() > text_content_limit || !tag_count_fits(event.tags)) {
        return false;
    }
    // Unlike the repository and project rules, this does not ask for a non-empty value, and the
    // task's content may be empty too.
    const bool tags_fit = std::ranges::all_of(event.tags, [](const Tag& tag) {
        return tag.size() == 2 && is_one_of(tag[0], task_names) && tag[1].size() <= value_limit;
    });
    return tags_fit && count_tags_named(event.tags, "a") == 1 &&
           count_tags_named(event.tags, "subject") == 1 &&
           count_tags_named(event.tags, "t") <= topic_tag_limit && project_tags_valid(event.tags);
}

// No tag count is needed here, because the thread check allows one root reference and 128 further
// tags. Its "a" is optional, and a "t" or "prior" is refused as a name not in the list.
bool is_task_status(const crypto::EventTemplate& event) {
    return event.content.empty() && validate_project_thread_tags(event.tags, status_names);
}

bool is_comment(const crypto::EventTemplate& event) {
    if (event.content.empty() || event.content.size() > text_content_limit ||
        !validate_project_thread_tags(event.tags, comment_names)) {
        return false;
    }
    // The thread check allows at most one "a"; counting it here makes it required, so a comment
    // must name its repository.
    return count_tags_named(event.tags, "a") == 1 && count_tags_named(event.tags, "t") <= 1 &&
           count_tags_named(event.tags, "prior") <= 1 && assignment_tags_valid(event.tags);
}

bool follows_family_rules(const crypto::EventTemplate& event) {
    // Rules out empty and one-string tags for every family, so the predicates can read tag[0] and
    // tag[1]. An event with no tags passes this line and is refused by its family.
    if (!std::ranges::all_of(event.tags, [](const Tag& tag) { return tag.size() >= 2; })) {
        return false;
    }
    switch (event.kind) {
        case comment_kind:
            return is_comment(event);
        case task_kind:
            return is_task(event);
        case repository_kind:
            return is_repository_announcement(event);
        case project_kind:
            return is_project_record(event);
        // The status kinds, 1630 to 1633, arrive here because the caller has already checked the
        // kind. A kind added to is_project_event_kind without its own case would be judged as a
        // task status.
        default:
            return is_task_status(event);
    }
}

}  // namespace

bool is_project_event_kind(std::uint16_t kind) {
    return kind == comment_kind || kind == task_kind ||
           (kind >= first_status_kind && kind <= last_status_kind) || kind == repository_kind ||
           kind == project_kind;
}

std::expected<void, std::string> check_project_event(const crypto::EventTemplate& event) {
    // The kind is tested first; the family rules depend on it, as their default case takes any
    // other kind for a status.
    if (!is_project_event_kind(event.kind) || !follows_family_rules(event)) {
        return std::unexpected(std::string(invalid_project_event_error));
    }
    return {};
}

}  // namespace zuvo::app::relay::projects
