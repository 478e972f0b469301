#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "app/google/google_host.hpp"
#include "app/records/google_requests.hpp"
#include "app/records/google_results.hpp"

namespace zuvo::app::google {

inline constexpr std::size_t largest_upload = 52'428'800;
inline constexpr std::size_t largest_json_answer = 8'388'608;
inline constexpr std::size_t largest_attachment_answer = 50'331'648;
inline constexpr std::size_t largest_refusal_read = 65'536;
inline constexpr std::uint64_t largest_saved_stream = 524'288'000;

inline constexpr std::string_view no_account_text = "No Google account is connected to this agent.";
inline constexpr std::string_view broken_account_text =
    "Google no longer accepts this agent's sign-in. Its host needs to reconnect the account in the agent's "
    "settings.";

// One call of Google's Gmail, Drive or Calendar API for the agent, with its access token (from
// the cache, else a refresh with the stored refresh token, renewed once after a 401), uploads by
// Google's resumable protocol and answers returned as JSON or saved as a file.
// The refresh token is read from `blocking`.
boost::asio::awaitable<std::expected<records::GoogleRequestResult, std::string>> google_api_request(
    std::shared_ptr<const GoogleHost> host, boost::asio::any_io_executor blocking, std::string pubkey,
    records::GoogleRequest request);

}  // namespace zuvo::app::google
