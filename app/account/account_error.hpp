#pragma once

#include <string>
#include <string_view>

namespace zuvo::app::account {

// Why an account request failed: the service's own `code`, or one made on the device. Compared
// as exact bytes; the person only ever sees its text from `account_error_message`.
using AccountErrorCode = std::string;

inline constexpr std::string_view unconfigured_code = "unconfigured";
inline constexpr std::string_view unreachable_code = "unreachable";
inline constexpr std::string_view unauthorized_code = "unauthorized";
inline constexpr std::string_view email_not_verified_code = "email_not_verified";

inline constexpr std::string_view sign_in_again_text = "Sign in again to continue.";
inline constexpr std::string_view something_went_wrong_text = "Something went wrong. Try again.";

// The sentence shown to the person for a code; an unknown code, or the empty one, gives
// `something_went_wrong_text`.
std::string account_error_message(const AccountErrorCode& code);

}  // namespace zuvo::app::account
