#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/records/staff_error_answer.hpp"

namespace zuvo::app::relay_admin {

// Whether the answer's `www-authenticate` header names the Nostr scheme.
enum class NostrChallenge { Absent, Present };

// The structured error of a failed staff API answer, when it can be shown as the relay's own: a
// body of exactly one {"error": {...}} document (white space may follow), a code of lowercase
// ASCII letters and "_", and for 401 and 403 the code the status means ("unauthorized" with a
// Nostr challenge, "forbidden"). Nothing otherwise, and the caller uses its own texts.
std::optional<records::ErrorBody> parse_admin_error(std::uint16_t status, NostrChallenge challenge,
                                                    std::string_view body);

}  // namespace zuvo::app::relay_admin
