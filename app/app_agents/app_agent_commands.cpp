/*
 * Answers the commands for claiming, releasing, creating, listing and joining agents by reading
 * the named state and arguments, calling the agent controller and turning its result into JSON. A
 * state or argument that cannot be read ends a command before its work starts. The awaitable
 * commands pack what they need into a lambda that owns it, hand that to the blocking pool and
 * await the outcome, while the two releases finish directly on the caller. Creating and joining
 * hold the key cache lock for their whole controller call; listing does not take it.
 */
#include "app/app_agents/app_agent_commands.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent-controller/app_agent/agent_creation.hpp"
#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/app_agents/agent_hosting.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/app_agents/app_agent_summary.hpp"
#include "app/identity/identity_host.hpp"
#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "core/expected_macros.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::app::app_agents {
namespace {

namespace controller = agent_controller::app_agent;
using agent_controller::records::AppAgent;

// Keeps the agent's key for later operations of this process, replacing an older one.
void cache_agent_key(AgentKeyCache::Keys& keys, AgentKey key) {
    // The public key text is copied out first: moving the key empties its fields, and the order in
    // which call arguments are evaluated is not fixed, so reading it inside the call below could
    // yield a moved-from string.
    std::string pubkey = key.pubkey;
    // Replacing an entry only drops the map's own reference; an operation that still holds the
    // older shared pointer keeps using that key until it lets go.
    keys.insert_or_assign(std::move(pubkey), std::make_shared<const AgentKey>(std::move(key)));
}

}  // namespace

// An agent hosted by another copy is a normal answer of false, not an error; the error path is
// left for a claim that could not be decided.
boost::asio::awaitable<dispatch::CommandResult> app_agent_claim(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    // The lambda shares ownership of the hosting record and owns the key text, so both outlive
    // this frame's locals while the pool thread works.
    auto claiming = [hosting = host->hosting(), pubkey = std::move(pubkey)] {
        return agent_hosting_claim(*hosting, pubkey);
    };
    auto operation = run_agent_operation(invocation.runtime().blocking, std::move(claiming));
    ZUVO_CO_ASSIGN_OR_RETURN(const bool hosted, co_await std::move(operation));
    co_return nlohmann::json(hosted);
}

// Runs without the pool and answers null once both inputs are read, with no word on whether the
// agent was hosted here.
dispatch::CommandResult app_agent_release(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_ASSIGN_OR_RETURN(const auto pubkey, invocation.argument<std::string>("pubkey"));
    release_app_agent(*host->hosting(), pubkey);
    return nlohmann::json(nullptr);
}

dispatch::CommandResult app_agent_release_removal(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_ASSIGN_OR_RETURN(const auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_ASSIGN_OR_RETURN(const auto relay, invocation.argument<std::string>("relay"));
    // The table erases the hold only when both the agent and the relay match, so a release for
    // another community, or one arriving after a page load dropped the hold, changes nothing and
    // still answers null.
    host->removal_holds()->release(pubkey, relay);
    return nlohmann::json(nullptr);
}

// Works in two pool jobs: the owner's identity first attests the new agent's public key, then the
// agent is created with that attestation. The key pair must therefore exist before either job
// starts, which is what the preparation step provides.
boost::asio::awaitable<dispatch::CommandResult> app_agent_create(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto identity, invocation.state<identity::IdentityHost>("identity"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto destination, invocation.argument<std::string>("destination"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto type, invocation.argument<std::string>("agentType"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto name, invocation.argument<std::string>("name"));
    // Resolved before any key is made, so an unknown storage folder ends the command without
    // asking the identity for an attestation.
    ZUVO_CO_ASSIGN_OR_RETURN(auto storage, host->agent_storage_file());

    platform::SystemRandomSource random;
    ZUVO_CO_ASSIGN_OR_RETURN(auto prepared,
                             controller::prepare_app_agent_create(random, destination, owner, type, name));
    // The attestation comes first, so the key cache lock is never held while the identity is.
    auto authorizing = [identity, owner = prepared.owner, agent = prepared.key.pubkey] {
        return identity::identity_authorize_agent(*identity, owner, agent);
    };
    // This job gets copies of just the owner and the public key, because the whole prepared value,
    // private part included, is moved into the second job further down.
    auto authorization = identity::run_identity_job(invocation.runtime().blocking, std::move(authorizing));
    // When the owner's identity refuses, the command returns here and create_app_agent is never
    // reached.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto attestation, co_await std::move(authorization));

    // The lambda is mutable because it moves the prepared value out when it runs, so it can do its
    // work only once. The secret store and key cache are captured as shared pointers and need no
    // host.
    auto creating = [storage = std::move(storage), prepared = std::move(prepared),
                     attestation = std::vector<std::string>(attestation.begin(), attestation.end()),
                     store = host->secret_store(),
                     cache = host->key_cache()]() mutable -> std::expected<AppAgent, std::string> {
        // Capturing by reference is fine here: with_keys calls the work and returns its result
        // before this lambda's captures can go away.
        return cache->with_keys([&](AgentKeyCache::Keys& keys) -> std::expected<AppAgent, std::string> {
            ZUVO_ASSIGN_OR_RETURN(auto created, controller::create_app_agent(storage, std::move(prepared),
                                                                             attestation, *store));
            // Reached only after the controller stored the agent, so a failed creation leaves the
            // cache as it was. Both steps share one hold of the lock, so no other with_keys caller
            // can run between them.
            cache_agent_key(keys, std::move(created.key));
            return std::move(created.agent);
        });
    };
    auto operation = run_agent_operation(invocation.runtime().blocking, std::move(creating));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(operation));
    co_return app_agent_view_answer(agent);
}

// Unlike joining, a storage error is returned before any job is queued, and the path is copied so
// that the job does not depend on the host.
boost::asio::awaitable<dispatch::CommandResult> app_agent_list(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto storage, host->agent_storage_file());
    auto listing = [storage = std::move(storage)] {
        return agent_controller::records::list_app_agents(storage);
    };
    auto operation = run_agent_operation(invocation.runtime().blocking, std::move(listing));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agents, co_await std::move(operation));
    co_return app_agent_views_answer(agents);
}

// Joins an agent already known here to another community, starting from its membership named by
// "from". The missing picture is no error; it is passed to the controller as absent.
boost::asio::awaitable<dispatch::CommandResult> app_agent_join(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto from, invocation.argument<std::string>("from"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto destination, invocation.argument<std::string>("destination"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto picture, invocation.optional_argument<std::string>("picture"));
    // The storage text is reported only once the key cache lock is held, like every failure of
    // the join itself.
    auto joining = [host = std::move(host), pubkey = std::move(pubkey), from = std::move(from),
                    destination = std::move(destination), picture = std::move(picture)] {
        // The key map itself goes unused, so its parameter has no name; the call is made only to
        // keep creation, deletion and key loading out until the join ends. Nothing is added to the
        // cache.
        return host->key_cache()->with_keys(
            [&](AgentKeyCache::Keys&) -> std::expected<AppAgent, std::string> {
                // A reference is enough, since the lambda keeps the host that owns the path.
                ZUVO_ASSIGN_OR_RETURN(const auto& storage, host->agent_storage_file());
                return controller::join_app_agent(storage, pubkey, from, destination, picture,
                                                  *host->secret_store());
            });
    };
    auto operation = run_agent_operation(invocation.runtime().blocking, std::move(joining));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(operation));
    co_return app_agent_view_answer(agent);
}

}  // namespace zuvo::app::app_agents
