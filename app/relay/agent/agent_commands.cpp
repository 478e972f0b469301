/*
 * Implements four relay agent commands as coroutines: reading memories, opening an observer event,
 * proving an agent resolution and proving a log request. Each takes its host and arguments from
 * the invocation and returns at the first one that fails. Memory reads are passed on to
 * `query_agent_memories`; the other three check the community first, then put their identity work
 * into a closure that `run_identity_job` runs on the blocking runtime, and await its result.
 */
#include "app/relay/agent/agent_commands.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/identity/identity_host.hpp"
#include "app/identity/identity_job.hpp"
#include "app/identity/identity_key_steps.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/relay/agent/agent_envelope.hpp"
#include "app/relay/agent/memory_read.hpp"
#include "app/relay/agent/observer_event.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_websocket_url.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::agent {
namespace {

using identity::IdentityHost;

constexpr std::string_view secure_scheme = "wss://";

// The target's relay URL, only when it is already the canonical form of a relay origin.
std::expected<void, std::string> check_canonical_relay_url(const std::string& relay_url) {
    // Has to come first: the code below cuts off six characters without looking at them, so any
    // other scheme would lose part of its text.
    if (!relay_url.starts_with(secure_scheme)) {
        return failure(identity::log_unavailable_text);
    }
    ZUVO_ASSIGN_OR_RETURN(const auto derived,
                          relay_websocket_url("https://" + relay_url.substr(secure_scheme.size())));
    if (derived != relay_url) {
        return failure(identity::log_unavailable_text);
    }
    return {};
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> relay_agent_memories_read(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto agent, invocation.argument<std::string>("agent"));
    // The only optional argument; the other two end the command when they cannot be read.
    ZUVO_CO_ASSIGN_OR_RETURN(auto slug, invocation.optional_argument<std::string>("slug"));
    MemoryReadContext context{*host, relay_client_of(invocation), invocation.runtime().blocking,
                              std::make_shared<platform::SteadyClock>()};
    auto reading =
        query_agent_memories(std::move(context), std::move(community), std::move(agent), std::move(slug));
    co_return co_await std::move(reading);
}

boost::asio::awaitable<dispatch::CommandResult> relay_agent_observer(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto event, invocation.argument<crypto::AgentEvent>("event"));
    // Only a check: the parsed origin is dropped, and a community that is not a relay origin ends
    // the command before any job is started.
    ZUVO_CO_RETURN_IF_ERROR(parse_relay_origin(community));
    std::string stored;
    // The typed event is encoded and parsed again because the identity step and its decoder
    // exchange a plain JSON value.
    crypto::encode_agent_event(event, stored);
    // The time is taken once, before the job is queued, so a wait for the blocking runtime does
    // not change the time the event is judged against.
    const auto now = relay_client_of(invocation)->now();
    auto opening = [host, event_value = json::parse(stored).value(), now] {
        // Called back by `identity_open_observer_event`, which supplies the secret key. This
        // coroutine never holds the key itself; it only says what to do with it. The JSON value is
        // turned back into a signed event here, and a failure to do so is returned as the
        // decoder's error.
        const identity::ObserverDecoder decode =
            [now](const SecretBytes& secret_key, const std::string& viewer, const nlohmann::json& value,
                  identity::ObserverTiming timing) -> std::expected<nlohmann::json, std::string> {
            ZUVO_ASSIGN_OR_RETURN(const auto read, read_signed_event_value(value));
            // The timing is reduced to a flag: true for `Replay`, false for anything else.
            return decode_agent_observer_event(secret_key.bytes(), viewer, read,
                                               timing == identity::ObserverTiming::Replay, now);
        };
        return identity::identity_open_observer_event(*host, event_value, decode);
    };
    auto job = identity::run_identity_job(invocation.runtime().blocking, std::move(opening));
    co_return co_await std::move(job);
}

boost::asio::awaitable<dispatch::CommandResult> relay_agent_resolve(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto target, invocation.argument<records::AgentTarget>("target"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay_url, relay_websocket_url(community));
    // `relay_url` is copied into the request, not moved, because the answer below returns the same
    // URL. A target that does not say whether it is confirmed counts as not confirmed.
    auto vouching = [host, request = identity::AgentResolutionTarget{
                               target.pubkey, target.owner, target.confirmed.value_or(false), relay_url}] {
        return identity::identity_agent_resolution(*host, request);
    };
    auto job = identity::run_identity_job(invocation.runtime().blocking, std::move(vouching));
    ZUVO_CO_ASSIGN_OR_RETURN(auto proof, co_await std::move(job));
    co_return nlohmann::json{{"owner", std::move(proof.owner)},
                             {"pubkey", target.pubkey},
                             {"relayUrl", std::move(relay_url)},
                             {"signature", std::move(proof.signature)}};
}

boost::asio::awaitable<dispatch::CommandResult> relay_agent_log_proof(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto target, invocation.argument<records::LogTarget>("target"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay_url, relay_websocket_url(community));
    // Must stay ahead of the closure below, which moves `target.relay_url` away; a later check
    // would look at a moved-from string.
    ZUVO_CO_RETURN_IF_ERROR(check_canonical_relay_url(target.relay_url));
    // Two URLs go into the request, first the one the target named and then the one derived from
    // the community. Swapping them would still compile, as both are strings.
    auto proving = [host, request = identity::LogProofTarget{
                              std::move(target.relay_url), std::move(relay_url), std::move(target.id),
                              std::move(target.pubkey), std::move(target.nonce)}] {
        return identity::identity_log_proof(*host, request);
    };
    auto job = identity::run_identity_job(invocation.runtime().blocking, std::move(proving));
    ZUVO_CO_ASSIGN_OR_RETURN(auto signature, co_await std::move(job));
    // The answer is the bare signature, unlike `relay_agent_resolve`, which returns an object with
    // named fields.
    co_return nlohmann::json(std::move(signature));
}

}  // namespace zuvo::app::relay::agent
