#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay::channels {

inline constexpr std::uint16_t deletion_kind = 5;

inline constexpr std::string_view deletion_author_error = "Only the author can delete this event";

// A deletion (kind 5) in the first of its forms that fits: of channel messages, of a kind-30177
// address, of a project; otherwise the workflow check decides, and its refusal is the answer.
std::expected<void, std::string> check_deletion(const crypto::EventTemplate& event);

// The value of a deletion's first "a" tag, whose author is checked once the event is signed.
std::optional<std::string> deletion_address(const crypto::EventTemplate& event);

// A deletion of an address may only be signed by that address's author: the address's second
// ":"-separated part must be the signed event's `pubkey`.
std::expected<void, std::string> check_deletion_author(std::string_view address,
                                                       const crypto::SignedEvent& event);

}  // namespace zuvo::app::relay::channels
