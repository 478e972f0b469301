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
// `email`, `password`, `displayName`: creates the account with a key pair made here for this
// call alone and handed to the service, then wiped; null. The device keeps nothing of it.
boost::asio::awaitable<dispatch::CommandResult> account_register(dispatch::CommandInvocation invocation);
// `identity`, `proof` (a link token, or `email` and `code`), `password`: confirms the address and
// signs in; the signed-in view.
boost::asio::awaitable<dispatch::CommandResult> account_verify(dispatch::CommandInvocation invocation);
// `email`: asks the service to mail a new proof of the address; null.
boost::asio::awaitable<dispatch::CommandResult> account_resend(dispatch::CommandInvocation invocation);

// `email`: asks the service to mail a proof for setting a new password; null.
boost::asio::awaitable<dispatch::CommandResult> account_forgot(dispatch::CommandInvocation invocation);
// `proof`, `newPassword`: sets the new password with the mailed proof; null.
boost::asio::awaitable<dispatch::CommandResult> account_reset(dispatch::CommandInvocation invocation);
// `currentPassword`, `newPassword`, as the signed-in account; null.
boost::asio::awaitable<dispatch::CommandResult> account_change_password(
    dispatch::CommandInvocation invocation);

// `token`: the invitation the link token names, without a sign-in.
boost::asio::awaitable<dispatch::CommandResult> account_invitation(dispatch::CommandInvocation invocation);
// `identity`, `token`, `password`, `displayName`: accepts the invitation with a new account whose
// key pair is made here for this call alone, and signs in; the signed-in view.
boost::asio::awaitable<dispatch::CommandResult> account_accept(dispatch::CommandInvocation invocation);
// `community`: its invitations, as the signed-in account.
boost::asio::awaitable<dispatch::CommandResult> account_invitations(dispatch::CommandInvocation invocation);
// `email`, `role`, `community`: invites someone; the service's status text.
boost::asio::awaitable<dispatch::CommandResult> account_invite(dispatch::CommandInvocation invocation);
// `id`: withdraws an invitation; null.
boost::asio::awaitable<dispatch::CommandResult> account_revoke_invitation(
    dispatch::CommandInvocation invocation);

// `slug`: whether the address can be taken, {"available":…,"reason":…,"host":…}.
boost::asio::awaitable<dispatch::CommandResult> account_slug_available(
    dispatch::CommandInvocation invocation);
// `name`, `slug`: creates the community; {"name":…,"host":…,"relay_url":…}.
boost::asio::awaitable<dispatch::CommandResult> account_create_community(
    dispatch::CommandInvocation invocation);

// `relayUrl`: no community asks for enterprise login; {"status":"notRequired"} at once.
boost::asio::awaitable<dispatch::CommandResult> enterprise_login_gate(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::account
