#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

#include "app/google/google_host.hpp"
#include "app/records/google_tokens.hpp"

namespace zuvo::app::google {

inline constexpr std::size_t token_answer_limit = 65'536;
inline constexpr std::size_t refusal_code_characters = 80;

// Google refused a token request with its error code (at most 80 characters), or the request
// failed without one: not sent, not answered, too large, or not a grant.
struct GoogleRefreshFailure {
    std::optional<std::string> code;
};

// One form post to the token endpoint, 30 seconds at most, and its answer read as a grant.
boost::asio::awaitable<std::expected<records::Granted, GoogleRefreshFailure>> google_token_request(
    const GoogleHost& host, std::string form);

// A new access token for the stored refresh token: the four pairs of a refresh, in order.
boost::asio::awaitable<std::expected<records::Granted, GoogleRefreshFailure>> google_refresh_access_token(
    const GoogleHost& host, const GoogleClientSettings& client, const SecretBytes& refresh_token);

// The code of an error answer: the first 80 characters of its string member `error`.
std::optional<std::string> google_refusal_code(std::string_view body);

}  // namespace zuvo::app::google
