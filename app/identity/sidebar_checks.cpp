/*
 * Checks the decrypted JSON of sidebar preferences against limits on names, values and shape. Mind
 * the direction of the answers: the checks that walk a list, item, assignment or order object
 * return true when they find something to refuse, while the key, 256-unit text and kit map checks
 * return true for acceptable input. Text limits count UTF-16 units, and the checks keep no state,
 * so they can run in any order.
 */
#include "app/identity/sidebar_checks.hpp"

#include <array>
#include <cstdint>

#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::identity {
namespace {

constexpr std::uint64_t seconds_per_day = 86'400;

// A value that is not a string gives a null pointer and fails. UTF-8 is tested first, so the blank
// and length tests see only well-formed text. With a limit of 256, 128 emoji of two units each fit
// and 129 do not.
bool is_valid_text_within(const nlohmann::json& value, std::size_t units, bool blank_allowed) {
    const auto* text = value.get_ptr<const std::string*>();
    return text != nullptr && text::is_valid_utf8(*text) && (blank_allowed || !text::is_blank_text(*text)) &&
           text::utf16_length(*text) <= units;
}

bool is_name_within(const std::string& name, std::size_t units, bool blank_allowed) {
    return text::is_valid_utf8(name) && (blank_allowed || !text::is_blank_text(name)) &&
           text::utf16_length(name) <= units;
}

// Accepts 1 to 365 days given in seconds, as an integer only. For example, 172,800 passes as two
// days, 90,000 fails with 3,600 left over, and 86400.0 fails as a floating value.
bool is_whole_days(const nlohmann::json& value) {
    if (!value.is_number_unsigned() && !value.is_number_integer()) {
        return false;
    }
    // Negatives are refused before the unsigned read below would wrap them. Unsigned values are
    // left out because one above the signed range could look negative here.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
        return false;
    }
    const auto seconds = value.get<std::uint64_t>();
    return seconds >= seconds_per_day && seconds <= 365 * seconds_per_day && seconds % seconds_per_day == 0;
}

enum class NumberKind { NotANumber, Integer, Floating };

// The library's own comparison treats 1 and 1.0 as equal; this split lets same_value tell them
// apart, while signed and unsigned integers still count as one kind.
NumberKind number_kind(const nlohmann::json& value) {
    if (value.is_number_float()) {
        return NumberKind::Floating;
    }
    return value.is_number() ? NumberKind::Integer : NumberKind::NotANumber;
}

// Deep equality that keeps integers and floating numbers distinct at every depth, so [1] and [1.0]
// differ. That is why arrays and objects are walked here and not compared with ==.
bool same_value(const nlohmann::json& left, const nlohmann::json& right) {
    const NumberKind left_kind = number_kind(left);
    if (left_kind != number_kind(right)) {
        return false;
    }
    if (left_kind != NumberKind::NotANumber) {
        return left == right;
    }
    if (left.type() != right.type()) {
        return false;
    }
    if (left.is_array()) {
        if (left.size() != right.size()) {
            return false;
        }
        for (std::size_t index = 0; index < left.size(); ++index) {
            if (!same_value(left[index], right[index])) {
                return false;
            }
        }
        return true;
    }
    if (left.is_object()) {
        // With equal sizes and unique names, finding each left name on the right proves that both
        // hold the same names.
        if (left.size() != right.size()) {
            return false;
        }
        for (const auto& [name, member] : left.items()) {
            const auto other = right.find(name);
            if (other == right.end() || !same_value(member, *other)) {
                return false;
            }
        }
        return true;
    }
    return left == right;
}

}  // namespace

bool sidebar_preference_key(std::string_view text) {
    constexpr std::array<std::string_view, 6> keys = {"main-agent",    "channel-sort",   "channel-stars",
                                                      "channel-mutes", "channel-filter", "channel-sections"};
    for (const std::string_view key : keys) {
        if (text == key) {
            return true;
        }
    }
    return false;
}

// True as soon as one name or value is not a non-blank text of at most 256 units; an empty object
// gives false.
bool sidebar_list_checks(const nlohmann::json& object) {
    for (const auto& [name, value] : object.items()) {
        if (!is_name_within(name, 256, false) || !is_valid_text_within(value, 256, false)) {
            return true;
        }
    }
    return false;
}

// True when a name is blank, ill-formed or over 264 units, or when its value is not a whole number
// of days.
bool sidebar_item_checks(const nlohmann::json& object) {
    for (const auto& [name, value] : object.items()) {
        if (!is_name_within(name, 264, false) || !is_whole_days(value)) {
            return true;
        }
    }
    return false;
}

// Blank names are allowed here, and the string's content matters only for "channel-filter":
// "active" is accepted, while "Active" makes the answer true.
bool sidebar_assignment_checks(const nlohmann::json& object, std::string_view preference_key) {
    for (const auto& [name, value] : object.items()) {
        if (!is_name_within(name, 264, true) || !value.is_string()) {
            return true;
        }
        if (preference_key == "channel-filter") {
            const auto& choice = value.get_ref<const std::string&>();
            if (choice != "unreads" && choice != "active" && choice != "all") {
                return true;
            }
        }
    }
    return false;
}

// Compares one way only: each projection member must be in the payload with the same value, and
// extra payload members are ignored. {"a":1} against {"a":1,"b":2} gives false; {"a":1.0} against
// the same payload gives true.
bool sidebar_order_checks(const nlohmann::json& projection, const nlohmann::json& payload) {
    for (const auto& [name, value] : projection.items()) {
        const auto other = payload.find(name);
        if (other == payload.end() || !same_value(value, *other)) {
            return true;
        }
    }
    return false;
}

bool sidebar_text_within_256(const nlohmann::json& value) {
    return is_valid_text_within(value, 256, false);
}

// Also true for a value that is not a string, is blank or is not valid UTF-8, not only for a long
// one.
bool sidebar_text_over_128(const nlohmann::json& value) {
    return !is_valid_text_within(value, 128, false);
}

// Up to 1,000 members pass, each a lowercase UUID mapped to a string found in `allowed`. An empty
// object passes whatever `allowed` holds.
bool channel_kit_map_check(const nlohmann::json& object, const std::set<std::string>& allowed) {
    if (!object.is_object() || object.size() > 1000) {
        return false;
    }
    for (const auto& [name, value] : object.items()) {
        const auto* group = value.get_ptr<const std::string*>();
        if (!text::is_lowercase_uuid(name) || group == nullptr || !allowed.contains(*group)) {
            return false;
        }
    }
    return true;
}

}  // namespace zuvo::app::identity
