/*
 * Signs, publishes and decodes a person's private records, which are their read state and sidebar
 * preferences. Each command reads its arguments in turn and returns the first failure. Signing and
 * decoding are then packed into a job that owns what it needs and runs through the identity job
 * runner on the blocking executor. Publishing is awaited directly, as it also has to talk to the
 * relay.
 */
#include "app/relay/private_records/private_records_commands.hpp"

#include <utility>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/identity/identity_private_records.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/private_records/read_state.hpp"
#include "app/relay/private_records/sidebar_records.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/expected_macros.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::private_records {

// Each job is a named local handed over by move, for the reason given in blocking_work.hpp.

boost::asio::awaitable<dispatch::CommandResult> relay_sign_read_state(
    dispatch::CommandInvocation invocation) {
    // The host is fetched first, so a missing host is reported before a bad argument is.
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto intent, invocation.argument<records::ReadStateIntent>("intent"));
    // The captures are moved in, so the job owns its data and shares the host. The clock is handed
    // over as a function, so the time is read when signing asks for it and not when the job is
    // queued.
    auto sign = [host = std::move(host), community = std::move(community), intent = std::move(intent)] {
        return sign_read_state_answer(*host, community, intent, [] { return relay_http_client().now(); });
    };
    co_return co_await identity::run_identity_job(invocation.runtime().blocking, std::move(sign));
}

boost::asio::awaitable<dispatch::CommandResult> relay_publish_read_state(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto event, invocation.argument<nlohmann::json>("event"));
    // This coroutine receives the blocking executor itself instead of being wrapped in a job.
    // Community and event are moved in, so they must not be used after this call.
    auto answer = co_await publish_read_state(relay_http_client(), *host, invocation.runtime().blocking,
                                              std::move(community), std::move(event));
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    co_return json::WrittenJson(records::encode_relay_http_result(*answer));
}

// The events go to the decoder together as one list, so a single job covers the whole batch. An
// "events" argument that cannot be read as a list ends the command before that job is made.
boost::asio::awaitable<dispatch::CommandResult> relay_decode_read_state(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto events, invocation.argument<std::vector<nlohmann::json>>("events"));
    auto decode = [host = std::move(host), community = std::move(community), events = std::move(events)] {
        return decode_read_state_answer(*host, community, events);
    };
    co_return co_await identity::run_identity_job(invocation.runtime().blocking, std::move(decode));
}

boost::asio::awaitable<dispatch::CommandResult> relay_sign_sidebar(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto coordinate, invocation.argument<std::string>("coordinate"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto payload, invocation.argument<nlohmann::json>("payload"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto created_at, invocation.argument<std::uint64_t>("createdAt"));
    // The payload rules run on the task, before any blocking work.
    auto plaintext = sidebar_plaintext(coordinate, payload);
    // Bad payloads are answered here without using the executor. `coordinate` is read by the check
    // above and may be moved only after it.
    if (!plaintext) {
        co_return std::unexpected(std::move(plaintext.error()));
    }
    // The lambda is mutable because it moves the plaintext and coordinate out of its captures, so
    // it can be run only once. The return type is spelled out because its two returns, an error
    // and a JSON value, have different types.
    auto seal = [host = std::move(host), plaintext = std::move(*plaintext),
                 coordinate = std::move(coordinate),
                 created_at = created_at]() mutable -> dispatch::CommandResult {
        auto event =
            identity::identity_sign_sidebar(*host, std::move(plaintext), std::move(coordinate), created_at);
        if (!event) {
            return std::unexpected(std::move(event.error()));
        }
        // The caller gets the complete signed event as JSON. Nothing is sent to the relay by this
        // command.
        return crypto::signed_event_json(*event);
    };
    co_return co_await identity::run_identity_job(invocation.runtime().blocking, std::move(seal));
}

// Unlike decoding the read state, this takes no community. The same decoder screens sidebar events
// posted through the relay's general door, so a change in its result affects both.
boost::asio::awaitable<dispatch::CommandResult> relay_decode_sidebar(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto events, invocation.argument<std::vector<nlohmann::json>>("events"));
    auto decode = [host = std::move(host), events = std::move(events)] {
        return identity::identity_decode_sidebar(*host, events);
    };
    co_return co_await identity::run_identity_job(invocation.runtime().blocking, std::move(decode));
}

}  // namespace zuvo::app::relay::private_records
