#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::app::account {

inline constexpr std::string_view invalid_accounts_origin_text = "Invalid ZUVO_ACCOUNTS_URL";
inline constexpr std::string_view accounts_origin_form_text =
    "ZUVO_ACCOUNTS_URL must be an https:// origin without credentials, a path, query or fragment";

// The account service's origin from the build setting: none (no setting, or a blank one) means
// no account service; otherwise "https://" and the host, with ":" and the port unless it is 443.
std::expected<std::optional<std::string>, std::string> parse_accounts_origin(
    std::optional<std::string_view> setting);

}  // namespace zuvo::app::account
