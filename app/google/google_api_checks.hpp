#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

// The pure parts of a Google API call: which addresses and methods pass, how a refusal is
// described and what a saved answer's file is named.
namespace zuvo::app::google {

inline constexpr std::string_view not_an_api_address_text =
    "That is not a Gmail, Drive or Calendar API address.";
inline constexpr std::string_view unsupported_method_text = "Unsupported request method";
inline constexpr std::size_t error_message_characters = 300;
inline constexpr std::size_t file_name_bytes = 200;

// The address as the URL standard normalises it, when it is https without a port or user on the
// Gmail API host, or on the general API host under "/drive/", "/upload/drive/" or "/calendar/".
std::expected<url::Url, std::string> google_api_url_check(std::string_view text);

// GET, POST, PUT, PATCH or DELETE, exactly so.
std::expected<void, std::string> google_method_check(std::string_view method);

// Google's "/error/message" (its first 300 characters), else "status " and the status.
std::string google_error_summary(std::uint16_t status, std::string_view answer);

// The requested name's last part, without control characters, cut to 200 bytes, trimmed of
// white space and leading dots; "file" when nothing remains.
std::string google_download_file_name(std::string_view requested);

}  // namespace zuvo::app::google
