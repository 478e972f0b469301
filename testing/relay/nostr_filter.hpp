#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zuvo::testing {

// A NIP-01 filter is an object of "ids", "authors" (lists of texts), "kinds" (a list of whole
// numbers), "#<letter>" tag lists, and "since", "until" and "limit" (whole numbers). Anything
// else of those names, or a "#" member of another form, is refused with a text that begins
// "invalid: "; members of other names (such as "consistency") are ignored.
std::expected<void, std::string> check_nostr_filter(const nlohmann::json& filter);

// Whether a stored event (a checked, signed event object) matches every condition of a
// checked filter. The limit is not a condition.
bool nostr_filter_matches(const nlohmann::json& filter, const nlohmann::json& event);

// The filter's "limit", when it has one.
std::optional<std::size_t> nostr_filter_limit(const nlohmann::json& filter);

}  // namespace zuvo::testing
