#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/account/account_error.hpp"

namespace zuvo::app::account {

inline constexpr std::string_view invalid_token_code = "invalid_token";

// An invitation's link token as it may stand in a request path: trimmed of Unicode white space,
// then 1 to 128 bytes of ASCII letters, digits, "_" and "-", which need no escaping. Anything else
// is "invalid_token", so no outside text can reshape the path.
std::expected<std::string, AccountErrorCode> invitation_token_in_path(std::string_view token);

// The same test for an invitation's id, which is taken as it is, untrimmed.
std::expected<std::string, AccountErrorCode> invitation_id_in_path(std::string_view id);

}  // namespace zuvo::app::account
