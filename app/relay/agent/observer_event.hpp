#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/identity/identity_texts.hpp"
#include "core/crypto/agent_event.hpp"

namespace zuvo::app::relay::agent {

inline constexpr std::uint16_t observer_frame_kind = 24200;
inline constexpr std::uint16_t observer_archive_kind = 44200;
inline constexpr std::string_view invalid_observer_envelope_error = identity::invalid_observer_envelope_text;
// A system clock before the UNIX epoch, which no event date can be judged against.
inline constexpr std::string_view invalid_clock_error = "Invalid clock";

// Opens a NIP-44 payload of the author for the holder of `secret_key` as UTF-8 text.
std::expected<std::string, std::string> decrypt_observer_content(std::span<const std::uint8_t> secret_key,
                                                                 std::string_view author,
                                                                 std::string_view content);

// Exactly one "frame" tag, of two elements, naming "telemetry".
bool is_telemetry_frame(const crypto::AgentEvent& event);

// Checks an observer event addressed to `viewer` and opens it into {"agent", "createdAt", "id",
// "plaintext"}. Live events must be dated within five minutes of `now`; a replay of stored
// events accepts ninety days of age.
std::expected<nlohmann::json, std::string> decode_agent_observer_event(
    std::span<const std::uint8_t> secret_key, std::string_view viewer, const crypto::AgentEvent& event,
    bool replay, std::chrono::system_clock::time_point now);

}  // namespace zuvo::app::relay::agent
