#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_agents/app_agent_host.hpp"
#include "app/google/google_host.hpp"
#include "app/records/google_requests.hpp"
#include "app/records/google_results.hpp"

namespace zuvo::app::google {

inline constexpr std::string_view sealed_unreadable_text = "That Google sign-in could not be read.";
inline constexpr std::string_view sealed_not_for_request_text =
    "That Google sign-in was not made for this request.";
inline constexpr std::size_t sealed_payload_limit = 16'384;

// What a sealed sign-in is taken over with: the agent hosted here and its community, the owner
// who sealed it, the request it was made for and the sealed text.
struct Adoption {
    std::string pubkey;
    std::string relay;
    std::string owner;
    records::GoogleSeal seal;
    std::string sealed;
};

// Opens the sealed text with the agent's key, checks that the agent's owner sealed it for this
// very request, proves its refresh token with a refresh, asks who signed in and keeps it all as
// a sign-in made here. The refresh answer's own refresh token is never kept.
boost::asio::awaitable<std::expected<records::GoogleAccount, std::string>> google_adopt_sealed(
    std::shared_ptr<GoogleHost> host, std::shared_ptr<app_agents::AppAgentHost> agents,
    boost::asio::any_io_executor blocking, Adoption adoption);

}  // namespace zuvo::app::google
