#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/identity/identity_host.hpp"

namespace zuvo::app::identity {

// The dispatcher's handlers of the identity commands. Each takes the `IdentityHost` state, then
// its arguments, and runs its one identity operation as a job on the blocking pool.
boost::asio::awaitable<dispatch::CommandResult> identity_restore(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> identity_prepare_remote_agent_authorization(
    dispatch::CommandInvocation invocation);

// The bodies of those jobs.
// `identity_restore`: the signed-in public key text as a JSON string, or null when nobody is
// signed in.
std::expected<nlohmann::json, std::string> restore_answer(const IdentityHost& host);
// `identity_prepare_remote_agent_authorization` (`owner`, `agentPubkey`): the owner attestation
// as a JSON array of four strings.
std::expected<nlohmann::json, std::string> remote_agent_authorization_answer(const IdentityHost& host,
                                                                             const std::string& owner,
                                                                             const std::string& agent_pubkey);

}  // namespace zuvo::app::identity
