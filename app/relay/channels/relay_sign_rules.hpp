#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

inline constexpr std::string_view unsupported_event_error =
    "This event is not supported by the packaged relay connection";
inline constexpr std::string_view invalid_channel_operation_error =
    "Agent enrollment or channel operation unavailable or invalid";
inline constexpr std::string_view channel_creation_unavailable_error = "Channel creation is unavailable";
inline constexpr std::string_view invalid_member_change_error = "Invalid member change";
inline constexpr std::string_view invalid_typing_indicator_error = "Invalid typing indicator";
inline constexpr std::string_view invalid_agent_presence_error = "Invalid agent presence";
inline constexpr std::string_view invalid_relay_error = "Invalid relay";
inline constexpr std::string_view relay_authentication_mismatch_error =
    "Relay authentication does not match this zuvo";
inline constexpr std::string_view invalid_leave_request_error =
    "A leave request carries no content or other tags";
inline constexpr std::string_view malformed_catalog_error = "Malformed catalog publication";
inline constexpr std::string_view malformed_canvas_save_error = "Malformed Canvas save";

inline constexpr std::uint16_t channel_creation_kind = 9007;
inline constexpr std::uint16_t large_record_kind = 45010;

// The check of an event the interface composed, before it is signed: the community must be a
// relay origin, and the template must follow the fixed rule of its kind. Every kind without a
// rule is refused.
std::expected<void, std::string> build_relay_sign_event(std::string_view community,
                                                        const crypto::EventTemplate& event);

// The most bytes the canonical form of an event of this kind may take when it is signed.
std::size_t relay_sign_size_limit(std::uint16_t kind);

// A channel creation needs a relay that announces channel groups: its information document's
// `self` is a public key and its `supported_nips` an array holding the number 29.
std::expected<void, std::string> check_channel_creation_support(const nlohmann::json& document);

}  // namespace zuvo::app::relay::channels
