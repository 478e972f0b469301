#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "app/google/google_host.hpp"

namespace zuvo::app::google {

inline constexpr std::string_view no_account_named_text = "Google did not say which account signed in.";
inline constexpr std::size_t user_information_limit = 65'536;

// Which account an access token belongs to: the non-empty `email` of Google's user-information
// answer, asked with a 30-second limit. Not sent: the unreachable text; the answer not read: the
// reader's text; any other answer: "Google did not say which account signed in.".
boost::asio::awaitable<std::expected<std::string, std::string>> google_signed_in_email(
    const GoogleHost& host, const SecretBytes& access_token);

}  // namespace zuvo::app::google
