#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvo::app::identity {

inline constexpr std::string_view invalid_sidebar_metadata_error = "Invalid sidebar metadata";
inline constexpr std::string_view invalid_sidebar_payload_error = "Invalid sidebar payload";
inline constexpr std::string_view invalid_agent_envelope_error = "Invalid agent envelope";
inline constexpr std::string_view reminder_record_invalid_error = "Invalid reminder";

// True for the six names of the person's sidebar preference records.
bool sidebar_preference_key(std::string_view text);

// The checks below over parts of a sidebar projection answer true when some member FAILS.
// Lengths count UTF-16 code units of the whole text.

// Names and values: non-blank texts of at most 256 units.
bool sidebar_list_checks(const nlohmann::json& object);
// Names: non-blank, at most 264 units. Values: whole days from 1 to 365, in seconds, written as
// integers.
bool sidebar_item_checks(const nlohmann::json& object);
// Names: at most 264 units (blank allowed). Values: texts; for "channel-filter" only "unreads",
// "active" or "all".
bool sidebar_assignment_checks(const nlohmann::json& object, std::string_view preference_key);
// Some member of `projection` is missing from `payload` or differs there (numbers compared by
// kind, integer or floating, and value).
bool sidebar_order_checks(const nlohmann::json& projection, const nlohmann::json& payload);

// A non-blank text of at most 256 units (true means fit).
bool sidebar_text_within_256(const nlohmann::json& value);
// Not a text, blank, or over 128 units (true means unfit).
bool sidebar_text_over_128(const nlohmann::json& value);

// True (fit) when the object has at most 1,000 members, each named by a lowercase hyphenated
// UUID and holding a text from `allowed`.
bool channel_kit_map_check(const nlohmann::json& object, const std::set<std::string>& allowed);

}  // namespace zuvo::app::identity
