#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <ostream>
#include <string>

#include "app/google/google_host.hpp"

namespace zuvo::app::google {

inline constexpr std::string_view revocation_failed_text = "Could not revoke a Google sign-in: ";

// Forgets the agent's Google account, in this order: the refresh token is revoked at Google (a
// revocation that fails is only written to `warnings`, and the token is still dropped here), its
// credential entry deleted, and only then the cached access token and the account record
// removed. A failed deletion leaves the record and the cached token, so it can be run again. The
// credential store is reached from `blocking`.
boost::asio::awaitable<std::expected<void, std::string>> google_forget_account(
    std::shared_ptr<const GoogleHost> google, boost::asio::any_io_executor blocking, std::string pubkey,
    std::ostream& warnings);

}  // namespace zuvo::app::google
