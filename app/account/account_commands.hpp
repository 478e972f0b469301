#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The account commands of the interface. Each takes the `AccountHost` state as `host`.
namespace zuvo::app::account {

// The account service's host name (with ":" and the port unless 443) as a JSON string, or null
// when this build has none. Sends nothing.
dispatch::CommandResult account_status(dispatch::CommandInvocation& invocation);

// `identity`, `email`, `password`: signs in; {"status":"signed-in",...} with the signed-in view,
// {"status":"unverified"} while the address is unverified, or the person's text.
boost::asio::awaitable<dispatch::CommandResult> account_login(dispatch::CommandInvocation invocation);
// Signs the saved session out at the service (whatever it answers) and forgets it; null.
boost::asio::awaitable<dispatch::CommandResult> account_logout(dispatch::CommandInvocation invocation);
// The signed-in account's `Signed` view, or null when no account is signed in here.
boost::asio::awaitable<dispatch::CommandResult> account_me(dispatch::CommandInvocation invocation);
// `relayUrl`: no community asks for enterprise login; {"status":"notRequired"} at once.
boost::asio::awaitable<dispatch::CommandResult> enterprise_login_gate(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::account
