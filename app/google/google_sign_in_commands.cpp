/*
 * Turns commands into calls on the Google sign-in code: starting a sign-in for an agent hosted
 * here or one sealed for another computer, waiting for its outcome, cancelling it, and adopting a
 * sealed one. Each handler first takes its state and arguments from the invocation, and the first
 * that fails ends the command with that error before any work starts. The two connect commands
 * answer with a URL, not with the account; the account comes from a later wait command, which
 * looks in the host's pending sign-ins under the agent key. The key must therefore be given in the
 * same form to each command.
 */
#include <algorithm>

#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/google/google_adopt.hpp"
#include "app/google/google_commands.hpp"
#include "app/google/google_host.hpp"
#include "app/google/google_sign_in.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::google {
namespace {

inline constexpr std::string_view not_hosted_text = "This device does not host that agent";
inline constexpr std::string_view nothing_waiting_text = "No Google sign-in is waiting for this agent.";
inline constexpr std::string_view sign_in_cancelled_text = "The sign-in was cancelled.";

// Whether a live record of this device's agents has the key; runs on the blocking pool.
std::expected<bool, std::string> hosts_agent(const std::filesystem::path& list_path,
                                             const std::string& pubkey) {
    ZUVO_ASSIGN_OR_RETURN(const auto agents, agent_controller::records::list_app_agents(list_path));
    // A deleted agent can still have a record in the list, so a matching key alone does not count
    // as hosted.
    return std::ranges::any_of(agents,
                               [&](const auto& agent) { return agent.pubkey == pubkey && !agent.deleted; });
}

SignInExecutors executors_of(const dispatch::CommandInvocation& invocation) {
    return SignInExecutors{.tasks = invocation.runtime().tasks, .blocking = invocation.runtime().blocking};
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> google_connect(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto agents, invocation.state<app_agents::AppAgentHost>("agents"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto name, invocation.argument<std::string>("name"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto list_path, agents->agent_storage_file());
    // Reading the list is file work, so it runs on the blocking executor. The lambda holds its own
    // copies of the path and the key, because the key is needed again below, where it is moved
    // into the sign-in.
    auto checking = app_agents::run_agent_operation(
        invocation.runtime().blocking, [list_path, pubkey] { return hosts_agent(list_path, pubkey); });
    ZUVO_CO_ASSIGN_OR_RETURN(const bool hosted, co_await std::move(checking));
    // A list that could not be read has already returned its own error, so this text is left for a
    // list that was read and has no live record of the key.
    if (!hosted) {
        co_return std::unexpected(std::string(not_hosted_text));
    }
    // The two empty arguments are the seal and the identity, which are needed only when another
    // computer runs the agent.
    auto starting = google_start_sign_in(std::move(host), executors_of(invocation), std::move(pubkey),
                                         std::move(owner), std::move(name), std::nullopt, std::nullopt);
    ZUVO_CO_ASSIGN_OR_RETURN(auto url, co_await std::move(starting));
    co_return nlohmann::json(std::move(url));
}

boost::asio::awaitable<dispatch::CommandResult> google_connect_sealed(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto identity, invocation.state<identity::IdentityHost>("identity"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto name, invocation.argument<std::string>("name"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto seal, invocation.argument<records::GoogleSeal>("seal"));
    // The local agent list is not consulted here: the agent belongs to another computer, and the
    // seal and the identity passed on take the place of that check.
    auto starting = google_start_sign_in(std::move(host), executors_of(invocation), std::move(pubkey),
                                         std::move(owner), std::move(name), std::move(seal), *identity);
    ZUVO_CO_ASSIGN_OR_RETURN(auto url, co_await std::move(starting));
    co_return nlohmann::json(std::move(url));
}

boost::asio::awaitable<dispatch::CommandResult> google_connect_wait(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    // Taking the result empties its slot in the entry, so a second wait for the same sign-in gets
    // null and is answered like an agent that has none. The entry itself stays, and can still be
    // cancelled while this command waits.
    const std::shared_ptr<SignInResult> result = host->pending_sign_ins().take_result(pubkey);
    if (result == nullptr) {
        co_return std::unexpected(std::string(nothing_waiting_text));
    }
    std::optional<SignInOutcome> outcome = co_await result->wait();
    // By now the entry may belong to a newer sign-in of the same agent. The removal looks at that
    // entry's own task, so one still running is kept.
    host->pending_sign_ins().remove_if_finished(pubkey);
    // Two layers are unpacked here: an empty optional means the task was cancelled or replaced,
    // while an outcome that is present may still hold the text of a failure, which is returned
    // below.
    if (!outcome) {
        co_return std::unexpected(std::string(sign_in_cancelled_text));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(auto account, std::move(*outcome));
    co_return json::WrittenJson(records::encode_google_account(account));
}

// Not a coroutine, so it can borrow the invocation; the others take theirs by value, which keeps
// it alive in their frame across each suspension.
dispatch::CommandResult google_connect_cancel(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    google_cancel_pending_sign_in(*host, pubkey);
    return nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> google_adopt(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<GoogleHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto agents, invocation.state<app_agents::AppAgentHost>("agents"));
    // Filled field by field, so that a bad argument returns before the adoption is started.
    Adoption adoption;
    ZUVO_CO_ASSIGN_OR_RETURN(adoption.pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(adoption.relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(adoption.owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(adoption.seal, invocation.argument<records::GoogleSeal>("seal"));
    ZUVO_CO_ASSIGN_OR_RETURN(adoption.sealed, invocation.argument<std::string>("sealed"));
    auto adopting = google_adopt_sealed(std::move(host), std::move(agents), invocation.runtime().blocking,
                                        std::move(adoption));
    ZUVO_CO_ASSIGN_OR_RETURN(auto account, co_await std::move(adopting));
    co_return json::WrittenJson(records::encode_google_connection(account));
}

}  // namespace zuvo::app::google
