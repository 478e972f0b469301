/*
 * Answers whether a member is named in the current member list of at least one group. Events are
 * filtered by kind, author, group tag and signature, the newest survivor of each group is chosen,
 * and only that one is searched for the member's "p" tag. The filter must run before the
 * comparison, which reads fields without checking them.
 */
#include "app/relay/huddle/group_member_list.hpp"

#include "app/relay/client/outgoing_signature.hpp"

namespace zuvo::app::relay::huddle {
namespace {

bool is_text(const nlohmann::json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// The pointer borrows from `event` and is null when the key is absent.
const nlohmann::json* member_of(const nlohmann::json& event, std::string_view key) {
    const auto found = event.find(key);
    return found == event.end() ? nullptr : &*found;
}

bool is_member_list_of(const nlohmann::json& event, std::string_view relay_key, std::string_view group) {
    if (!event.is_object()) {
        return false;
    }
    const nlohmann::json* kind = member_of(event, "kind");
    const nlohmann::json* pubkey = member_of(event, "pubkey");
    if (kind == nullptr || !kind->is_number_integer() ||
        kind->get<std::int64_t>() != group_member_list_kind || pubkey == nullptr ||
        !is_text(*pubkey, relay_key) || !event_has_tag(event, "d", group)) {
        return false;
    }
    // The signature is checked last, so events that fail the cheaper field tests never reach it.
    return verify_outgoing_signature(event).has_value();
}

// Whether `candidate` is newer than `newest`; both passed the candidate checks, so they have a
// created_at and a text id.
bool is_newer(const nlohmann::json& candidate, const nlohmann::json& newest) {
    const auto candidate_time = candidate.at("created_at").get<std::uint64_t>();
    const auto newest_time = newest.at("created_at").get<std::uint64_t>();
    if (candidate_time != newest_time) {
        return candidate_time > newest_time;
    }
    // At equal times the smaller id wins. Equality also counts as newer, so of two events with the
    // same id the later one in the answer is kept.
    return candidate.at("id").get_ref<const std::string&>() <= newest.at("id").get_ref<const std::string&>();
}

}  // namespace

bool event_has_tag(const nlohmann::json& event, std::string_view name, std::string_view value) {
    if (!event.is_object()) {
        return false;
    }
    const nlohmann::json* tags = member_of(event, "tags");
    if (tags == nullptr || !tags->is_array()) {
        return false;
    }
    for (const nlohmann::json& tag : *tags) {
        if (tag.is_array() && tag.size() >= 2 && is_text(tag[0], name) && is_text(tag[1], value)) {
            return true;
        }
    }
    return false;
}

bool group_member_list_contains(std::span<const nlohmann::json> events, std::string_view relay_key,
                                std::string_view member, std::span<const std::string> groups) {
    for (const std::string& group : groups) {
        const nlohmann::json* newest = nullptr;
        for (const nlohmann::json& event : events) {
            if (is_member_list_of(event, relay_key, group) &&
                (newest == nullptr || is_newer(event, *newest))) {
                newest = &event;
            }
        }
        // An older list cannot keep a removed member in: if the list from time 100 names them and
        // the one from 200 does not, this group gives no match and the next is tried.
        if (newest != nullptr && event_has_tag(*newest, "p", member)) {
            return true;
        }
    }
    return false;
}

}  // namespace zuvo::app::relay::huddle
