#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay {

inline constexpr std::uint16_t request_authorization_kind = 27235;
inline constexpr std::uint16_t media_authorization_kind = 24242;
inline constexpr std::uint64_t media_authorization_lifetime_seconds = 60;

// The "payload" tag: the lowercase hexadecimal SHA-256 of the body.
crypto::Tag relay_auth_payload_tag(std::string_view body);

// A fresh nonce drawn from the system's random source, or nothing when it failed.
std::optional<std::string> new_relay_nonce();

// The request authorisation template: kind 27235, empty content, and the tags u, method,
// payload (only with a body) and nonce, in that order.
crypto::EventTemplate request_authorization_template(std::string_view url_text, std::string_view method,
                                                     const std::optional<std::string>& body,
                                                     std::string nonce, std::uint64_t created_at);

// The media authorisation template: kind 24242, the caller's tags first, then t, server and an
// expiration 60 seconds after `created_at`.
crypto::EventTemplate media_authorization_template(std::vector<crypto::Tag> extra_tags, std::string_view verb,
                                                   std::string_view server, std::string content,
                                                   std::uint64_t created_at);

// The standard padded base64 of the event's compact JSON with sorted member names, the token
// that follows the scheme word; nothing when the event cannot be written as JSON.
std::optional<std::string> nostr_authorization_token(const crypto::SignedEvent& event);

// "Nostr " and the standard padded base64 of the event's compact JSON with sorted member
// names; nothing when the event cannot be written as JSON.
std::optional<std::string> nostr_authorization_header_value(const crypto::SignedEvent& event);

}  // namespace zuvo::app::relay
