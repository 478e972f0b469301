/*
 * Publishes what an app agent sends to its relay: an event given by the caller, a memory, or the
 * agent's own profile. The first and second differ in the signing callback they hand to
 * sign_and_publish_agent_event, along with a lookup by pubkey and relay. The profile command takes
 * its steps one by one instead, since it holds the agent's operation lock throughout, stops early
 * when nothing has changed and records what it sent. A failed step ends the command with that
 * step's error.
 */
#include <string>
#include <utility>

#include "agent-controller/app_agent/agent_events.hpp"
#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/agent_key_loading.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/agent_publication_trip.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/records/relay_command_records.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::app_agents {
namespace {

namespace controller = agent_controller::app_agent;

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> app_agent_publish(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto event, invocation.argument<records::AppAgentEvent>("event"));
    // Mutable because it moves the content and tags out of its captured event, so it can sign only
    // once; a second call would find them moved from. The caller supplies kind, content and tags,
    // while the time comes from the clock in the sources.
    auto signing = [event = std::move(event)](const LoadedAgent& agent,
                                              const agent_controller::secret::AgentSources& sources) mutable {
        return controller::sign_agent_event(agent.membership, *agent.key, event.kind,
                                            std::move(event.content), std::move(event.tags), sources.clock);
    };
    auto publishing = sign_and_publish_agent_event(invocation.runtime().blocking, agent_client_of(invocation),
                                                   AgentLookup(*host, std::move(pubkey), std::move(relay)),
                                                   std::move(signing));
    ZUVO_CO_ASSIGN_OR_RETURN(auto published, co_await std::move(publishing));
    co_return std::move(published);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_publish_profile(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    const auto client = agent_client_of(invocation);
    const auto blocking = invocation.runtime().blocking;

    // Held from before the lookup to the end, so two publications of one agent's profile, or a
    // publication and a deletion, never overlap; it goes back also when this task is dropped.
    auto waiting = agent_operation_lock(*host, pubkey)->acquire();
    // The guard needs a name: an unnamed result would be destroyed at the end of this statement
    // and free the lock at once. The awaitable runs only from here on, and acquire() holds no
    // shared owner until it makes the guard, so something besides the temporary pointer above must
    // own the lock meanwhile, as the map in KeyedOperationLocks does.
    const OperationLockGuard held = co_await std::move(waiting);

    // Looked up after the wait, not before: an earlier holder may have marked the profile
    // published, and a membership read before that would lead to a second, needless publication.
    auto finding = find_app_agent_membership(*host, blocking, std::move(pubkey), std::move(relay));
    ZUVO_CO_ASSIGN_OR_RETURN(auto membership, co_await std::move(finding));
    if (controller::agent_profile_is_current(membership)) {
        co_return nlohmann::json(nullptr);
    }
    // The key is loaded only once there is something to sign, so a current profile costs no key
    // access.
    auto loading = load_app_agent_key(*host, blocking, std::move(membership));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(loading));
    ZUVO_CO_ASSIGN_OR_RETURN(
        auto profile, controller::agent_profile_event(agent.membership, *agent.key, client->sources().clock));
    auto publishing = publish_agent_event(*client, agent.membership, *agent.key, std::move(profile));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto published, co_await std::move(publishing));

    // The event is out whatever follows; a profile left unrecorded is only published again.
    ZUVO_CO_ASSIGN_OR_RETURN(auto storage, host->agent_storage_file());
    const AppAgent& stored = agent.membership;
    // Records the values that were signed, not a fresh read. If the name was "A" when signed and
    // becomes "B" while the request runs, the mark still says "A". The strings are copied because
    // the callback runs as a blocking operation.
    auto recording = [storage = std::move(storage), pubkey = stored.pubkey, relay = stored.relay,
                      profile = agent_controller::records::Published{stored.name, stored.picture,
                                                                     stored.about, published.created_at}] {
        return controller::mark_agent_profile_published(storage, pubkey, relay, profile);
    };
    auto operation = run_agent_operation(blocking, std::move(recording));
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(operation));
    co_return nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_remember(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto slug, invocation.argument<std::string>("slug"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto body, invocation.argument<std::string>("body"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto after, invocation.argument<std::uint64_t>("after"));
    // Unlike the callback in app_agent_publish, this one moves nothing out of its captures, and it
    // passes on the whole sources, not just the clock.
    auto remembering = [slug, body, after](const LoadedAgent& agent,
                                           const agent_controller::secret::AgentSources& sources) {
        return controller::agent_memory_request(agent.membership, *agent.key, slug, body, after, sources);
    };
    auto publishing = sign_and_publish_agent_event(invocation.runtime().blocking, agent_client_of(invocation),
                                                   AgentLookup(*host, std::move(pubkey), std::move(relay)),
                                                   std::move(remembering));
    ZUVO_CO_ASSIGN_OR_RETURN(auto published, co_await std::move(publishing));
    co_return std::move(published);
}

}  // namespace zuvo::app::app_agents
