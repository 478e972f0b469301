#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"
#include "core/crypto/random_source.hpp"

namespace zuvo::app::identity {

inline constexpr std::string_view event_encoding_failed_text = "Could not encode relay event";
inline constexpr std::string_view event_too_large_text = "Relay event is too large";
inline constexpr std::string_view event_signing_failed_text = "Could not sign relay event";

// Limits on the canonical form of the events the relay takes.
inline constexpr std::size_t default_event_size_limit = 65'536;
inline constexpr std::size_t profile_event_size_limit = 133'118;       // kinds 30175 and 30178
inline constexpr std::size_t large_record_event_size_limit = 524'272;  // kind 45010
inline constexpr std::size_t sidebar_event_size_limit = 196'608;

// Signs a relay event under `secret_key`, refusing canonical forms longer than `size_limit` bytes,
// with the texts the person sees. The auxiliary randomness of the signature comes from `random`.
std::expected<crypto::SignedEvent, std::string> sign_relay_event(std::span<const std::uint8_t> secret_key,
                                                                 crypto::EventTemplate event,
                                                                 std::size_t size_limit,
                                                                 crypto::RandomSource& random);

// sign_relay_event for the signed-in identity, which holds the public key text of `secret_key`.
std::expected<crypto::SignedEvent, std::string> sign_relay_event_as(std::span<const std::uint8_t> secret_key,
                                                                    std::string public_key_text,
                                                                    crypto::EventTemplate event,
                                                                    std::size_t size_limit,
                                                                    crypto::RandomSource& random);

}  // namespace zuvo::app::identity
