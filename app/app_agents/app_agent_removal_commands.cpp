/*
 * Takes agents off this device, in steps the interface calls separately. The leave, delete-marking
 * and forget commands each run one change against the storage file as a blocking operation. The
 * actual deletion takes two commands: app_agent_hold_removal records a hold for a pubkey and
 * relay, and app_agent_delete later removes the membership through the hold that matches them and
 * the current generation. Once an agent has no membership left, its hosting is released and its
 * Google account forgotten.
 */
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "agent-controller/app_agent/agent_removal.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/app_agents/agent_hosting.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/google/google_forget_account.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::app_agents {
namespace {

namespace controller = agent_controller::app_agent;

// The blocking step of a delete: under the key cache lock, then the removals lock, the held
// membership is deleted; answers whether the agent has no membership left on this device, in
// which case this copy stops hosting it.
std::expected<bool, std::string> delete_held_membership(const AppAgentHost& host, const std::string& pubkey,
                                                        const std::string& relay, std::uint64_t generation) {
    // Erasing the key, deleting, listing and releasing share one stretch under the key cache lock,
    // so other users of with_keys see the state before or after, not between. Code that needs both
    // locks must take them in this order too, or two threads could block each other.
    return host.key_cache()->with_keys([&](AgentKeyCache::Keys& keys) -> std::expected<bool, std::string> {
        ZUVO_ASSIGN_OR_RETURN(const auto& storage, host.agent_storage_file());
        // If this step fails, the function returns before the listing, so hosting is not released.
        ZUVO_RETURN_IF_ERROR(host.removal_holds()->with_matching_hold(
            pubkey, relay, generation, [&](const AppAgentRemovalHold& hold) {
                // The cache is keyed by pubkey alone, so this also drops the key for the agent's
                // memberships on other relays. It goes before the deletion and stays out of the
                // cache even if the deletion then fails.
                if (const auto cached = keys.find(pubkey); cached != keys.end()) {
                    keys.erase(cached);
                }
                return controller::delete_app_agent(storage, hold, *host.secret_store());
            }));
        ZUVO_ASSIGN_OR_RETURN(const auto agents, agent_controller::records::list_app_agents(storage));
        // Listed after the deletion, so the removed membership no longer counts, nor do records
        // marked deleted. With one agent on relays A and B, deleting A leaves B and gives false;
        // deleting B as well gives true.
        const bool gone = std::ranges::none_of(
            agents, [&](const auto& agent) { return agent.pubkey == pubkey && !agent.deleted; });
        if (gone) {
            release_app_agent(*host.hosting(), pubkey);
        }
        return gone;
    });
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> app_agent_begin_leave(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    auto leaving = [pubkey = std::move(pubkey),
                    relay = std::move(relay)](const std::filesystem::path& storage) {
        return controller::begin_app_agent_leave(storage, pubkey, relay);
    };
    // The storage path is passed on as an expected, unchecked here, so a failure to get it is left
    // to run_storage_operation.
    auto operation =
        run_storage_operation(invocation.runtime().blocking, host->agent_storage_file(), std::move(leaving));
    co_return co_await std::move(operation);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_begin_delete(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    // Takes no relay, unlike leaving and forgetting: the mark is asked for by agent, not by a
    // single membership.
    auto marking = [pubkey = std::move(pubkey)](const std::filesystem::path& storage) {
        return controller::begin_app_agent_delete(storage, pubkey);
    };
    auto operation =
        run_storage_operation(invocation.runtime().blocking, host->agent_storage_file(), std::move(marking));
    co_return co_await std::move(operation);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_forget(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    // Works on the storage file only; neither the key cache nor the secret store is handed over
    // here.
    auto forgetting = [pubkey = std::move(pubkey),
                       relay = std::move(relay)](const std::filesystem::path& storage) {
        return controller::forget_app_agent(storage, pubkey, relay);
    };
    auto operation = run_storage_operation(invocation.runtime().blocking, host->agent_storage_file(),
                                           std::move(forgetting));
    co_return co_await std::move(operation);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_hold_removal(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    // Read before the work is queued and before host is moved away below. Read inside the
    // callback, it would hide a change of generation that happened in between.
    const std::uint64_t generation = host->removal_holds()->generation();
    // The callback owns the host handle, so the host does not depend on this coroutine's frame
    // while the blocking work runs.
    auto holding = [host = std::move(host), pubkey = std::move(pubkey), relay = std::move(relay),
                    generation]() -> std::expected<void, std::string> {
        ZUVO_ASSIGN_OR_RETURN(const auto& storage, host->agent_storage_file());
        ZUVO_ASSIGN_OR_RETURN(auto hold, controller::hold_app_agent_removal(storage, pubkey, relay));
        return host->removal_holds()->record(std::move(hold), generation);
    };
    auto operation = run_agent_operation(invocation.runtime().blocking, std::move(holding));
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(operation));
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_delete(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto google, invocation.state<google::GoogleHost>("google"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    // Taken before the wait for the lock, so it is the generation at the start of the command,
    // even if it changes during the wait.
    const std::uint64_t generation = host->removal_holds()->generation();
    // Declared outside the block so that the result outlives the lock. The failure is only a
    // starting value, replaced when the operation returns.
    std::expected<bool, std::string> gone = std::unexpected(std::string(native_operation_failed_text));
    {
        // Deleting and publishing the profile of one agent never overlap; the lock goes back
        // before the Google step, and also when this task is dropped while it waits.
        auto waiting = agent_operation_lock(*host, pubkey)->acquire();
        const OperationLockGuard held = co_await std::move(waiting);
        // The pubkey is copied because the Google step needs it later; the relay has its last use
        // here and is moved.
        auto deleting = [host, pubkey, relay = std::move(relay), generation] {
            return delete_held_membership(*host, pubkey, relay, generation);
        };
        auto operation = run_agent_operation(invocation.runtime().blocking, std::move(deleting));
        gone = co_await std::move(operation);
    }
    // Errors are returned only here, after the block has given the lock back.
    ZUVO_CO_ASSIGN_OR_RETURN(const bool nothing_left, std::move(gone));
    if (nothing_left) {
        auto forgetting = google::google_forget_account(std::move(google), invocation.runtime().blocking,
                                                        std::move(pubkey), std::cerr);
        // The membership is already deleted by now, so a failure here is logged and the command
        // still answers null, as for a full success.
        if (const auto forgotten = co_await std::move(forgetting); !forgotten) {
            std::cerr << "A deleted agent's Google account was not forgotten: " << forgotten.error() << "\n";
        }
    }
    co_return nlohmann::json(nullptr);
}

}  // namespace zuvo::app::app_agents
