/*
 * Runs one pairing as a coroutine: the account is prepared on the blocking pool, the relay is
 * connected, the QR status is published and the exchange follows. Each of these waits races the
 * cancel signal, and the later two also a deadline. The stages end in a success or a failure,
 * which the outer function turns into the last report before it raises `finished`.
 */
#include "app/pairing/pairing_task.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/dispatch/blocking_work.hpp"
#include "app/identity/identity_key_steps.hpp"
#include "app/pairing/relay/pairing_relay_exchange.hpp"
#include "pairing/session/pairing_session.hpp"

namespace zuvo::app::pairing {
namespace {

using platform::Interruption;
using AccountAnswer = std::expected<std::expected<SecretBytes, std::string>, std::string>;

// Shared by the detached account step and the task waiting for it, so it outlives whichever ends
// first. `done` serves as a one-time event here, not as a request to stop.
struct AccountStep {
    platform::CancelSignal done;
    std::optional<AccountAnswer> answer;
};

// Runs the account step on the blocking pool; the task may stop waiting for it, and its answer
// is then dropped here.
platform::Task<void> prepare_account(std::shared_ptr<AccountStep> step, boost::asio::any_io_executor blocking,
                                     std::shared_ptr<const identity::IdentityHost> host, std::string viewer,
                                     std::string relay_address) {
    auto body = [host = std::move(host), viewer = std::move(viewer),
                 relay_address = std::move(relay_address)] {
        return identity::identity_pairing_account(*host, viewer, relay_address);
    };
    auto running = dispatch::run_on_blocking_pool(std::move(blocking), std::move(body));
    step->answer = co_await std::move(running);
    // Raised only after the answer is stored, since the waiter reads the answer without checking
    // that it is there.
    step->done.cancel();
}

std::string without_trailing_slashes(std::string text) {
    while (text.ends_with('/')) {
        text.pop_back();
    }
    return text;
}

PairingProgress progress_of(const std::shared_ptr<Pairing>& pairing, std::uint64_t token) {
    return {[pairing, token](records::PairingStatus status) {
                pairing_set_status(*pairing, token, std::move(status));
            },
            [pairing, token] { return pairing_mark_transferring(*pairing, token); }};
}

std::unexpected<PairingFailure> interrupted_task(std::string_view text) {
    return std::unexpected(PairingFailure::interrupted(text));
}

// Both references point into the frame of `pairing_run_task`, which awaits this to its end. A
// cancel returns a default PairingEnding, which counts as a success; the caller's report of it is
// then dropped because the signal is cancelled.
platform::Task<PairingEnding> pairing_session_loop(const PairingTaskContext& context,
                                                   PairingTaskStart& start) {
    platform::Clock& clock = *context.network.clock;

    auto step = std::make_shared<AccountStep>();
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                          prepare_account(step, context.blocking, context.host, start.request.viewer,
                                          without_trailing_slashes(start.request.community.href())),
                          boost::asio::detached);
    // With no deadline to pass, only a cancel can make this wait fail, so the error needs no
    // closer look.
    auto prepared = co_await platform::run_until(step->done.wait(), start.cancel, clock,
                                                 platform::Clock::time_point::max());
    if (!prepared) {
        co_return PairingEnding{};
    }
    AccountAnswer answer = std::move(*step->answer);
    step->answer.reset();
    // The outer error means that the step itself did not run through and gets a fixed text; the
    // inner one is the step's own refusal and is shown as it stands.
    if (!answer) {
        co_return interrupted_task(identity::identity_incomplete_text);
    }
    if (!*answer) {
        co_return interrupted_task(answer->error());
    }
    SecretBytes account = std::move(**answer);

    // Counted from here, so time spent on the account step does not shorten the 35 seconds for
    // connecting.
    const auto setup_deadline = clock.now() + pairing_setup_limit;
    auto connected = co_await platform::run_until(
        pairing_relay_connect(start.request.community, std::move(account), context.network), start.cancel,
        clock, setup_deadline);
    if (!connected) {
        if (connected.error() == Interruption::Cancelled) {
            co_return PairingEnding{};
        }
        co_return interrupted_task(setup_timed_out_text);
    }
    if (!*connected) {
        // A clock that jumps (a machine waking from sleep) can pass a step's own limit and the
        // whole setup's at once; which of the two is heard first is then chance, so the setup's wins.
        if (clock.now() >= setup_deadline) {
            co_return interrupted_task(setup_timed_out_text);
        }
        co_return std::unexpected(std::move(connected->error()));
    }
    PairingConnection link = std::move(**connected);
    zuvo::pairing::pairing_restart_clock(link.exchange.session);
    pairing_set_status(*context.pairing, start.token, records::PairingQr{link.qr_svg, link.link});

    // The earlier limit wins. If the QR code is shown 10 seconds after `session_start`, at most
    // 105 of its 115 seconds remain, even when the session itself would last longer.
    const auto deadline =
        std::min(zuvo::pairing::pairing_expires_at(link.exchange.session), link.session_start + qr_validity);
    const PairingProgress progress = progress_of(context.pairing, start.token);
    auto exchanged = co_await platform::run_until(
        pairing_relay_exchange(link, start.decisions, progress, clock), start.cancel, clock, deadline);
    if (exchanged) {
        co_return std::move(*exchanged);
    }
    if (exchanged.error() == Interruption::DeadlineExceeded) {
        co_return std::unexpected(PairingFailure{PairingFailure::Kind::Expired, {}});
    }
    // Cancelled: the phone is told only while the account has not been handed to it.
    if (link.exchange.account_payload) {
        // Awaited outside `run_until`, as the cancel signal is already raised. `finished` follows
        // only afterwards, so whoever waits for it also waits for this message.
        co_await pairing_abort_remote(link.exchange, *link.connection, clock);
    }
    co_return PairingEnding{};
}

// The final status of a failure, and whether a transfer that had begun makes it uncertain.
std::pair<records::PairingStatus, bool> final_report(const PairingFailure& failure) {
    switch (failure.kind) {
        case PairingFailure::Kind::Expired:
            return {records::PairingExpired{}, true};
        case PairingFailure::Kind::Interrupted:
            return {records::PairingError{failure.text}, true};
        case PairingFailure::Kind::Failed:
            break;
    }
    // A definite failure keeps its error even after the transfer was marked; the other two kinds
    // become PairingUncertain then.
    return {records::PairingError{failure.text}, false};
}

}  // namespace

platform::Task<void> pairing_run_task(PairingTaskContext context, PairingTaskStart start) {
    std::optional<PairingEnding> ending;
    try {
        ending = co_await pairing_session_loop(context, start);
    } catch (...) {
        ending.reset();
    }
    if (!ending) {
        pairing_finish(*context.pairing, start.token,
                       records::PairingError{std::string(pairing_stopped_text)}, true);
    } else if (*ending) {
        pairing_set_status(*context.pairing, start.token, records::PairingComplete{});
    } else {
        auto [status, uncertain_if_transferring] = final_report(ending->error());
        pairing_finish(*context.pairing, start.token, std::move(status), uncertain_if_transferring);
    }
    // Must come last: a waiter may take this as the sign that no further report follows.
    start.finished.cancel();
}

}  // namespace zuvo::app::pairing
