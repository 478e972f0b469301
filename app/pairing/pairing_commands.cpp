/*
 * Answers the commands that start, read, decide and cancel a pairing, and the one that gives the
 * viewer key. Each first takes the state and arguments it needs from the invocation, and a failed
 * lookup returns early as the command's error. Starting only checks the request and launches a
 * background task, so the outcome is learned later through the status command and not from the
 * start's answer. Cancelling and reading the key have to wait, so they are coroutines.
 */
#include "app/pairing/pairing_commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_key_steps.hpp"
#include "app/pairing/pairing_state.hpp"
#include "app/pairing/pairing_task.hpp"
#include "core/expected_macros.hpp"
#include "platform/system_random_source.hpp"

namespace zuvo::app::pairing {
namespace {

inline constexpr std::string_view cancel_stuck_text =
    "Couldn’t cancel pairing. Close this window before trying again.";
inline constexpr auto cancel_wait_limit = std::chrono::seconds(3);

dispatch::CommandResult status_answer(const records::PairingStatus& status) {
    return dispatch::written_result(records::encode_pairing_view(status));
}

dispatch::CommandResult decide(dispatch::CommandInvocation& invocation, PairingDecision decision) {
    ZUVO_ASSIGN_OR_RETURN(auto pairing, invocation.state<Pairing>("pairing"));
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_RETURN_IF_ERROR(pairing_decide(*pairing, id, decision));
    return nullptr;
}

}  // namespace

dispatch::CommandResult pairing_start(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto pairing, invocation.state<Pairing>("pairing"));
    ZUVO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_ASSIGN_OR_RETURN(auto viewer, invocation.argument<std::string>("viewer"));
    ZUVO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_ASSIGN_OR_RETURN(auto request, check_pairing_request(std::move(id), std::move(viewer), community));
    const PairingEnvironment& environment = pairing->environment;
    // The clock and the random source are passed as raw pointers, so they have to outlive the
    // task, which goes on after this command has answered.
    PairingTaskContext context{
        pairing, host, invocation.runtime().blocking,
        PairingNetwork{environment.clock.get(), [] { return platform::unix_now_seconds(); },
                       environment.random.get(), environment.test_authority_pem}};
    const auto tasks = invocation.runtime().tasks;
    // The lambda refers to locals and moves `context` out, so `pairing_begin` may call it once at
    // most, and only before it returns.
    ZUVO_RETURN_IF_ERROR(pairing_begin(*pairing, std::move(request), [&](PairingTaskStart start) {
        boost::asio::co_spawn(tasks, pairing_run_task(std::move(context), std::move(start)),
                              boost::asio::detached);
    }));
    return nullptr;
}

dispatch::CommandResult pairing_status(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto pairing, invocation.state<Pairing>("pairing"));
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    return status_answer(pairing_read_status(*pairing, id));
}

dispatch::CommandResult pairing_confirm(dispatch::CommandInvocation& invocation) {
    return decide(invocation, false);
}

dispatch::CommandResult pairing_deny(dispatch::CommandInvocation& invocation) {
    return decide(invocation, true);
}

boost::asio::awaitable<dispatch::CommandResult> pairing_cancel(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto pairing, invocation.state<Pairing>("pairing"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    auto cancelled = pairing_cancel_named(*pairing, id);
    // With nothing to cancel under this id there is nothing to wait for, and the answer is
    // cancelled rather than an error.
    if (!cancelled) {
        co_return status_answer(records::PairingCancelled{});
    }
    platform::Clock& clock = *pairing->environment.clock;
    const platform::CancelSignal never_cancelled;
    // Waits for the cancelled pairing to wind up, for three seconds at most. The signal passed
    // here is never raised, so the time limit is the only other way out; past it the person gets
    // `cancel_stuck_text` instead of a status.
    auto waited = co_await platform::run_until(cancelled->first.wait(), never_cancelled, clock,
                                               clock.now() + cancel_wait_limit);
    if (!waited) {
        co_return std::unexpected(std::string(cancel_stuck_text));
    }
    co_return status_answer(cancelled->second);
}

boost::asio::awaitable<dispatch::CommandResult> pairing_account(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    // The closure owns its `host`, because it runs as a blocking job while this coroutine is
    // suspended.
    auto viewer = [host = std::move(host)]() -> std::expected<nlohmann::json, std::string> {
        ZUVO_ASSIGN_OR_RETURN(auto key, identity::identity_viewer_key(*host));
        return nlohmann::json(std::move(key));
    };
    auto answer = co_await identity::run_identity_job(invocation.runtime().blocking, std::move(viewer));
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    co_return std::move(*answer);
}

}  // namespace zuvo::app::pairing
