/*
 * Two commands that turn a dispatcher invocation into signed relay access. Each reads its state
 * and arguments first, and a failing step ends the command with that step's error. Workflow runs
 * are fetched with a signed request and the relay's answer is encoded as the result. The git
 * authorisation is checked, stamped, signed and encoded locally, and only its text is returned.
 */
#include "app/relay/projects/project_commands.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/records/relay_results.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay/client/relay_clock.hpp"
#include "app/relay/projects/git_authorization.hpp"
#include "app/relay/projects/workflow_runs.hpp"
#include "core/expected_macros.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::projects {
namespace {

// Passed to the signer as the size limit for the authorisation event.
constexpr std::size_t authorization_event_bytes = 65'536;

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> relay_workflow_runs(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto cursor,
                             invocation.optional_argument<records::WorkflowCursor>("cursor"));
    // Built before the client is fetched, so a malformed id or cursor ends the command with no
    // request made.
    ZUVO_CO_ASSIGN_OR_RETURN(auto url, build_workflow_runs_query(community, id, cursor));
    const std::shared_ptr<RelayHttpClient> client = relay_client_of(invocation);
    // The signer gets the blocking executor along with the identity. The response limit lets
    // through a body of exactly 1 MiB and refuses one byte more.
    RelayRequest request{
        .url = std::move(url),
        .method = "GET",
        .body = std::nullopt,
        .identity = std::make_shared<IdentityRelaySigner>(*host, invocation.runtime().blocking),
        .response_limit = relay_response_limit_1_mib,
        .authorize = RelayAuthorization::Signed};
    auto sending = relay_authenticated_request(*client, std::move(request));
    // Only a failure to get an answer ends the command here. An HTTP status such as 404 is an
    // answer and is encoded like a 200.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto response, co_await std::move(sending));
    co_return json::WrittenJson(records::encode_relay_http_result(response));
}

boost::asio::awaitable<dispatch::CommandResult> relay_git_authorization(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto repository, invocation.argument<std::string>("repository"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto url, check_repository_in_community(community, repository));
    // The time comes from the relay client's clock and not from the system directly, so a client
    // built with another clock also decides created_at.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto created_at, relay_seconds_at(relay_client_of(invocation)->now()));
    // The job owns the host and the event, so it does not depend on this coroutine's locals while
    // it runs on the blocking executor. It is mutable because it moves the event out, which also
    // means it can be run only once.
    auto sign = [host = std::move(host),
                 event = git_authorization_template(url.href(), created_at)]() mutable {
        return identity::identity_sign_event(*host, std::move(event), authorization_event_bytes);
    };
    auto signing = identity::run_identity_job(invocation.runtime().blocking, std::move(sign));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto signed_event, co_await std::move(signing));
    // Signing may succeed and the encoding still give no token; that case has its own error.
    std::optional<std::string> token = nostr_authorization_token(signed_event);
    if (!token) {
        co_return std::unexpected(std::string(repository_authorization_encoding_error));
    }
    co_return nlohmann::json(std::move(*token));
}

}  // namespace zuvo::app::relay::projects
