/*
 * Links the two commands to the project reads: states and arguments are taken from the invocation,
 * and the answer is written as JSON. The macros return early with the error of the first one that
 * cannot be had.
 */
#include "app/relay/project_git/project_git_commands.hpp"

#include <memory>
#include <utility>

#include "app/identity/identity_host.hpp"
#include "app/records/relay_results.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/project_git/project_reads.hpp"
#include "core/expected_macros.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::project_git {

// The invocation is taken by value so that the coroutine owns it across its suspensions; the
// cancel command never suspends and can take a reference.
boost::asio::awaitable<dispatch::CommandResult> relay_project_git(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto reads, invocation.state<ProjectReads>("reads"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto read, invocation.argument<records::GitRead>("read"));
    auto signer = std::make_shared<IdentityRelaySigner>(*host, invocation.runtime().blocking);
    auto reading =
        run_project_read(*reads, std::move(signer), std::move(community), std::move(id), std::move(read));
    // Only error texts leave here. A git failure is a response with its own status and is encoded
    // like a success.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto response, co_await std::move(reading));
    co_return json::WrittenJson(records::encode_relay_http_result(response));
}

dispatch::CommandResult relay_project_git_cancel(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(const auto id, invocation.argument<std::string>("id"));
    // Fails only for a malformed id, not for one that names no running read.
    ZUVO_RETURN_IF_ERROR(cancel_project_read(id));
    return nullptr;
}

}  // namespace zuvo::app::relay::project_git
