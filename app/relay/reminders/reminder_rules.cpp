/*
 * Holds the rules for reminders in both directions: what may be signed and what a stored one says.
 * `prepare_reminder` derives the state tag and the expected status from an intent, checks the
 * times against the clock, then hands the payload to `validate_reminder_payload`, which decoding
 * uses as well. Two further readers tell the state from tags and match a payload status to it.
 * Nothing here keeps state between calls, and the clock is passed in.
 */
#include "app/relay/reminders/reminder_rules.hpp"

#include <charconv>

#include "app/relay/client/relay_clock.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::relay::reminders {
namespace {

// Each whole number below 2^53 is exact in a double, so such a value survives a JSON reader that
// keeps numbers as doubles.
constexpr std::uint64_t not_before_limit = std::uint64_t{1} << 53;
// The closed window runs from 29 days (29 * 86,400 = 2,505,600) to 91 days (91 * 86,400 =
// 7,862,400), both ends included.
constexpr std::uint64_t closed_window_start = 2'505'600;
constexpr std::uint64_t closed_window_end = 7'862'400;
constexpr std::uint64_t created_before_seconds = 60;
constexpr std::uint64_t created_after_seconds = 3'600;
constexpr std::size_t payload_bytes = 16'384;
constexpr std::size_t note_units = 4'096;
constexpr std::size_t preview_units = 1'024;
constexpr std::size_t channel_id_bytes = 256;

std::unexpected<std::string> refuse() {
    return std::unexpected(std::string(invalid_reminder_error));
}

// Gives null both for an absent member and for one that is not a string, so callers need a single
// test. The pointer leads into `object` and lasts no longer than that member.
const std::string* text_member(const nlohmann::json& object, std::string_view name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : found->get_ptr<const std::string*>();
}

bool is_target(const nlohmann::json& target) {
    // Exactly four members, together with the four names found below, leave no room for an unknown
    // one.
    if (!target.is_object() || target.size() != 4) {
        return false;
    }
    const std::string* event_id = text_member(target, "eventId");
    const std::string* author = text_member(target, "authorPubkey");
    const std::string* channel = text_member(target, "channelId");
    const std::string* preview = text_member(target, "preview");
    return event_id != nullptr && text::is_lower_hex(*event_id, 64) && author != nullptr &&
           text::is_lower_hex(*author, 64) && channel != nullptr && !channel->empty() &&
           channel->size() <= channel_id_bytes && preview != nullptr &&
           text::utf16_length(*preview) <= preview_units;
}

// A tag value written as a canonical decimal below 2^53.
bool is_state_value(std::string_view value) {
    if (value.empty() || (value.size() > 1 && value.front() == '0')) {
        return false;
    }
    std::uint64_t number = 0;
    // `from_chars` takes no leading '+' or space and stops at the first byte that is not a digit,
    // so "12x" fails the end test. A number too large for 64 bits sets the error.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    return error == std::errc() && end == value.data() + value.size() && number < not_before_limit;
}

}  // namespace

std::expected<void, std::string> validate_reminder_payload(const nlohmann::json& payload,
                                                           std::string_view expected_status) {
    if (!payload.is_object() || payload.empty()) {
        return refuse();
    }
    for (const auto& [name, value] : payload.items()) {
        if (name != "note" && name != "status" && name != "target") {
            return refuse();
        }
    }
    const std::string* status = text_member(payload, "status");
    if (status == nullptr || *status != expected_status) {
        return refuse();
    }
    // The type is settled here, which is why the `get_ref` further down cannot throw.
    const auto note = payload.find("note");
    if (note != payload.end() &&
        (!note->is_string() || text::utf16_length(note->get_ref<const std::string&>()) > note_units)) {
        return refuse();
    }
    const auto target = payload.find("target");
    // A target carries the payload alone: beside it the note may be absent or empty.
    if (target != payload.end()) {
        return is_target(*target) ? std::expected<void, std::string>() : refuse();
    }
    if (note == payload.end() || note->get_ref<const std::string&>().empty()) {
        return refuse();
    }
    return {};
}

std::optional<std::string_view> reminder_status_for_tags(const std::vector<std::vector<std::string>>& tags) {
    if (tags.size() != 2 || tags[0].size() != 2 || tags[1].size() != 2) {
        return std::nullopt;
    }
    if (tags[0][0] != "d" || !text::is_lower_hex(tags[0][1], 32) || !is_state_value(tags[1][1])) {
        return std::nullopt;
    }
    if (tags[1][0] == "not_before") {
        return "pending";
    }
    if (tags[1][0] == "expiration") {
        return "closed";
    }
    return std::nullopt;
}

// The result views a literal and not the payload's string, so it outlives the payload.
std::optional<std::string_view> reminder_status_matches(std::string_view expected,
                                                        const nlohmann::json& payload) {
    const std::string* status = payload.is_object() ? text_member(payload, "status") : nullptr;
    if (status == nullptr) {
        return std::nullopt;
    }
    if (expected == "closed") {
        if (*status == "done") {
            return "done";
        }
        if (*status == "cancelled") {
            return "cancelled";
        }
        return std::nullopt;
    }
    if (expected == "pending" && *status == "pending") {
        return "pending";
    }
    return std::nullopt;
}

std::expected<PreparedReminder, std::string> prepare_reminder(const records::ReminderIntent& intent,
                                                              std::chrono::system_clock::time_point now) {
    const auto clock = relay_seconds_at(now);
    if (!clock) {
        return std::unexpected(clock.error());
    }
    PreparedReminder prepared;
    prepared.d = intent.d;
    prepared.created_at = intent.created_at;
    std::string expected_status;
    // Exactly one of the two times must be set, and it chooses the state. A `not_before` has no
    // lower bound, so a time already past is accepted.
    if (intent.not_before) {
        if (*intent.not_before >= not_before_limit || intent.expiration) {
            return refuse();
        }
        prepared.state_tag = "not_before";
        prepared.state_value = std::to_string(*intent.not_before);
        expected_status = "pending";
    } else {
        // The past is refused before the subtraction, which is unsigned and would wrap to a huge
        // value. At a clock of 1,700,000,000 the accepted range is 1,702,505,600 to 1,707,862,400.
        if (!intent.expiration || *intent.expiration < *clock ||
            *intent.expiration - *clock < closed_window_start ||
            *intent.expiration - *clock > closed_window_end) {
            return refuse();
        }
        prepared.state_tag = "expiration";
        prepared.state_value = std::to_string(*intent.expiration);
        const std::string* status =
            intent.content.is_object() ? text_member(intent.content, "status") : nullptr;
        // Any status but "done" is held against "cancelled", so a closed intent that says
        // "pending" is refused by the payload check below.
        expected_status = status != nullptr && *status == "done" ? "done" : "cancelled";
    }
    if (!text::is_lower_hex(intent.d, 32)) {
        return refuse();
    }
    // Both differences are unsigned, so each is taken after a comparison shows it cannot wrap. An
    // intent created 60 seconds back passes and one 61 back does not.
    const bool too_early = intent.created_at<*clock&& * clock - intent.created_at> created_before_seconds;
    const bool too_late = intent.created_at > *clock && intent.created_at - *clock > created_after_seconds;
    if (too_early || too_late) {
        return refuse();
    }
    if (auto valid = validate_reminder_payload(intent.content, expected_status); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    // The limit applies to the JSON text, where escapes count: a note of 4,096 control characters
    // keeps the unit limit but takes 24,576 bytes.
    prepared.plaintext = json::dump(intent.content);
    if (prepared.plaintext.size() > payload_bytes) {
        return refuse();
    }
    return prepared;
}

}  // namespace zuvo::app::relay::reminders
