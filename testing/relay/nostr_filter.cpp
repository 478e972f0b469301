/*
 * Checks client filters and tests events against them. check_nostr_filter has to come first: the
 * matching and limit functions convert values without looking at their types, and the JSON library
 * throws when one does not fit.
 */
#include "testing/relay/nostr_filter.hpp"

#include <algorithm>

namespace zuvo::testing {
namespace {

// An empty list passes. As a condition it then matches no event, since no value is in it.
bool is_text_list(const nlohmann::json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(),
                                           [](const nlohmann::json& item) { return item.is_string(); });
}

bool is_tag_filter_name(const std::string& name) {
    return name.size() == 2 && name[0] == '#' &&
           ((name[1] >= 'a' && name[1] <= 'z') || (name[1] >= 'A' && name[1] <= 'Z'));
}

bool lists_value(const nlohmann::json& list, const nlohmann::json& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Whether the event has a tag named `name` whose value is one of `values`.
bool has_tag_value_among(const nlohmann::json& event, char name, const nlohmann::json& values) {
    for (const nlohmann::json& tag : event.at("tags")) {
        if (tag.size() >= 2 && tag[0] == std::string(1, name) && lists_value(values, tag[1])) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::expected<void, std::string> check_nostr_filter(const nlohmann::json& filter) {
    if (!filter.is_object()) {
        return std::unexpected("invalid: a filter is an object");
    }
    for (const auto& [name, value] : filter.items()) {
        // The first fitting name decides the form. A "#" name that is not one letter, such as
        // "#ab", reaches the last case and is refused, while an unknown name without "#" passes.
        const bool fits =
            (name == "ids" || name == "authors" || is_tag_filter_name(name)) ? is_text_list(value)
            : name == "kinds"
                ? value.is_array() &&
                      std::all_of(value.begin(), value.end(),
                                  [](const nlohmann::json& kind) { return kind.is_number_unsigned(); })
            : (name == "since" || name == "until" || name == "limit") ? value.is_number_unsigned()
                                                                      : !name.starts_with('#');
        if (!fits) {
            return std::unexpected("invalid: filter member \"" + name + "\" is not of its form");
        }
    }
    return {};
}

// Members are joined by "and", the values in one list by "or". The filter
// {"kinds":[1,2],"since":100} takes a kind 2 event made at 100 but not one made at 99; "until"
// includes its own second as well. An empty filter matches every event.
bool nostr_filter_matches(const nlohmann::json& filter, const nlohmann::json& event) {
    for (const auto& [name, value] : filter.items()) {
        if (name == "ids" && !lists_value(value, event.at("id"))) {
            return false;
        }
        if (name == "authors" && !lists_value(value, event.at("pubkey"))) {
            return false;
        }
        if (name == "kinds" && !lists_value(value, event.at("kind"))) {
            return false;
        }
        if (name == "since" && event.at("created_at").get<std::uint64_t>() < value.get<std::uint64_t>()) {
            return false;
        }
        if (name == "until" && event.at("created_at").get<std::uint64_t>() > value.get<std::uint64_t>()) {
            return false;
        }
        if (is_tag_filter_name(name) && !has_tag_value_among(event, name[1], value)) {
            return false;
        }
    }
    return true;
}

// A limit of 0 is returned as 0, distinct from no limit at all.
std::optional<std::size_t> nostr_filter_limit(const nlohmann::json& filter) {
    const auto limit = filter.find("limit");
    if (limit == filter.end()) {
        return std::nullopt;
    }
    return limit->get<std::size_t>();
}

}  // namespace zuvo::testing
