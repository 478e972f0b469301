#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/records/fixed_failure_texts.hpp"
#include "app/records/relay_command_records.hpp"

namespace zuvo::app::relay::reminders {

inline constexpr std::string_view invalid_reminder_error = records::invalid_reminder_text;
inline constexpr std::uint16_t reminder_kind = 30300;

// A reminder payload: only `note`, `status` and `target`; `status` exactly `expected_status`; a
// `note` of at most 4,096 UTF-16 units; a `target` of exactly `eventId`, `authorPubkey`,
// `channelId` and `preview`, or else a non-empty `note`. Every refusal is `invalid_reminder_error`.
std::expected<void, std::string> validate_reminder_payload(const nlohmann::json& payload,
                                                           std::string_view expected_status);

// The state a reminder's tags tell: exactly ["d", 32 lowercase hex digits] and then
// ["not_before", N] ("pending") or ["expiration", N] ("closed"), N a canonical decimal below 2^53.
std::optional<std::string_view> reminder_status_for_tags(const std::vector<std::vector<std::string>>& tags);

// The payload status that agrees with a state: "done" or "cancelled" for "closed", "pending" for
// "pending"; nothing otherwise.
std::optional<std::string_view> reminder_status_matches(std::string_view expected,
                                                        const nlohmann::json& payload);

// A checked intent, ready to be sealed and signed.
struct PreparedReminder {
    std::string d;
    // "not_before" or "expiration", and its decimal value.
    std::string state_tag;
    std::string state_value;
    // The payload as compact JSON, the plaintext to seal.
    std::string plaintext;
    std::uint64_t created_at = 0;
};

// Judges an intent against the relay clock's `now`: the state and its window, `d`, the
// `createdAt` window (60 seconds back to 3,600 ahead) and the payload within 16,384 bytes.
std::expected<PreparedReminder, std::string> prepare_reminder(const records::ReminderIntent& intent,
                                                              std::chrono::system_clock::time_point now);

}  // namespace zuvo::app::relay::reminders
