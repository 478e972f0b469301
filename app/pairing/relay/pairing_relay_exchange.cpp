/*
 * Drives a connected pairing to its end by turning phone events and the person's decisions into
 * published events and status updates. Events that arrived early are worked off first; after that
 * a loop waits for a relay frame or a decision and handles one per turn. Both paths meet in
 * carry_out, which writes to the relay before it reports a status. Each step returns nothing to
 * keep the loop going, or an ending that stops it. Published events are noted in the connection's
 * auth state, where the relay frame handler clears or resends them.
 */
#include "app/pairing/relay/pairing_relay_exchange.hpp"

#include "pairing/session/pairing_steps.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::pairing {
namespace {

using platform::Task;
// The loop goes on; an ending ends it.
using ExchangeStep = std::optional<PairingEnding>;

// For endings caused by the relay or the connection, where the phone's side of the outcome is
// unknown.
ExchangeStep interrupted_step(std::string_view text) {
    return PairingEnding(std::unexpected(PairingFailure::interrupted(text)));
}

// For endings that the pairing itself decided, such as a rejected event or a denial.
ExchangeStep failed_step(std::string_view text) {
    return PairingEnding(std::unexpected(PairingFailure::failed(text)));
}

// Publishes the reaction's events in order and shows or acts on its status.
Task<ExchangeStep> carry_out(PairingConnection& link, PairingReaction reaction,
                             const PairingProgress& progress, platform::Clock& clock) {
    // Settled before the loop, because the last event must be recognised as the account before it
    // is written. With three events, the first two go out at once and mark_transferring is asked
    // only ahead of the third.
    const bool transfers =
        reaction.status && std::holds_alternative<records::PairingTransferring>(*reaction.status);
    for (std::size_t index = 0; index < reaction.events.size(); ++index) {
        // The last event of a transfer carries the account: it goes out only while the pairing
        // is still wanted, so that a cancel can withhold it.
        if (transfers && index + 1 == reaction.events.size() && !progress.mark_transferring()) {
            // The account stays here, the phone is told, and the exchange ends without a failure,
            // since the stop was wanted.
            co_await pairing_abort_remote(link.exchange, *link.connection, clock);
            co_return PairingEnding{};
        }
        const crypto::SignedEvent& event = reaction.events[index];
        if (!co_await pairing_publish_event(*link.connection, event)) {
            co_return interrupted_step(pairing_connection_closed_text);
        }
        // Noted only after a successful write. The copy stays until the relay's OK, so that it can
        // be sent again if the relay asks for authentication first.
        link.auth.unacknowledged.push_back(event);
    }
    if (!reaction.status) {
        co_return std::nullopt;
    }
    // Completion and errors leave as the ending and do not pass through set_status; only the
    // statuses in between are shown that way.
    if (std::holds_alternative<records::PairingComplete>(*reaction.status)) {
        co_return PairingEnding{};
    }
    if (const auto* error = std::get_if<records::PairingError>(&*reaction.status)) {
        co_return failed_step(error->message);
    }
    // Reached only when every event was written, so the shown status does not run ahead of what
    // was sent.
    progress.set_status(std::move(*reaction.status));
    co_return std::nullopt;
}

// An event the session rejects ends the pairing as Failed, not Interrupted. The event is taken by
// reference, so callers must keep it alive until this task finishes.
Task<ExchangeStep> take_event(PairingConnection& link, const crypto::SignedEvent& event,
                              const PairingProgress& progress, platform::Clock& clock) {
    auto reaction = pairing_handle_event(link.exchange, event);
    if (!reaction) {
        co_return failed_step(reaction.error());
    }
    co_return co_await carry_out(link, std::move(*reaction), progress, clock);
}

Task<ExchangeStep> take_relay_message(PairingConnection& link, const PairingProgress& progress,
                                      platform::Clock& clock) {
    auto message = co_await pairing_read_relay_message(*link.connection);
    if (!message) {
        co_return interrupted_step(message.error());
    }
    // The message was one to pass over, such as a ping already answered; the loop just waits
    // again.
    if (!*message) {
        co_return std::nullopt;
    }
    const nlohmann::json& value = **message;
    // Relay bookkeeping comes first: OK, AUTH and CLOSED are dealt with there, and only a frame it
    // leaves alone can be an event from the phone.
    auto handled = co_await pairing_handle_relay_frame(*link.connection, link.auth, link.exchange.session,
                                                       link.relay_url, value);
    if (!handled) {
        co_return interrupted_step(handled.error());
    }
    if (*handled == RelayFrameHandling::Handled) {
        co_return std::nullopt;
    }
    if (auto event = pairing_parse_event_frame(value)) {
        co_return co_await take_event(link, *event, progress, clock);
    }
    // Frames that are neither relay answers nor readable events for this subscription are ignored
    // and do not end the pairing.
    co_return std::nullopt;
}

Task<ExchangeStep> take_decision(PairingConnection& link, PairingDecision deny,
                                 const PairingProgress& progress, platform::Clock& clock) {
    if (deny) {
        // A denial counts only while the session is Confirming and no desktop code is set.
        // Otherwise the pairing ends with the unavailable text, and no abort is sent to the phone.
        if (link.exchange.desktop_code ||
            link.exchange.session.state != zuvo::pairing::PairingSessionState::Confirming) {
            co_return failed_step(comparison_unavailable_text);
        }
        co_await pairing_abort_remote(link.exchange, *link.connection, clock);
        co_return failed_step(pairing_denied_text);
    }
    // Approval produces a reaction just as a phone event does, so the check before the account
    // goes out applies here too.
    auto reaction = pairing_confirm_transfer(link.exchange);
    if (!reaction) {
        co_return failed_step(reaction.error());
    }
    co_return co_await carry_out(link, std::move(*reaction), progress, clock);
}

// Whichever comes first of a relay frame and a decision; nothing once the decision channel is
// closed but a frame. The two take turns at being looked at first, so neither starves the other.
Task<std::optional<PairingDecision>> next_wake(PairingConnection& link, PairingDecisionReceiver& decisions,
                                               bool decisions_first) {
    using namespace platform::asio::experimental::awaitable_operators;
    if (decisions.closed()) {
        co_await link.connection->frame_ready();
        co_return std::nullopt;
    }
    bool decision_won = false;
    // The || operator finishes with the first wait to succeed, and index() tells which operand
    // that was: the decision is 0 in this order and 1 in the other.
    if (decisions_first) {
        decision_won = (co_await (decisions.ready() || link.connection->frame_ready())).index() == 0;
    } else {
        decision_won = (co_await (link.connection->frame_ready() || decisions.ready())).index() == 1;
    }
    // Only readiness was awaited; the frame itself is read later, in take_relay_message.
    if (!decision_won) {
        co_return std::nullopt;
    }
    co_return decisions.take();
}

}  // namespace

Task<PairingEnding> pairing_relay_exchange(PairingConnection& connection, PairingDecisionReceiver& decisions,
                                           const PairingProgress& progress, platform::Clock& clock) {
    while (!connection.early_events.empty()) {
        // Moved into a local before the pop, since take_event holds a reference to it across its
        // suspensions.
        const crypto::SignedEvent event = std::move(connection.early_events.front());
        connection.early_events.pop_front();
        if (auto ending = co_await take_event(connection, event, progress, clock)) {
            co_return std::move(*ending);
        }
    }
    bool decisions_first = false;
    for (;;) {
        // Flipped before use, so the first turn looks at decisions first, the second at frames,
        // and so on.
        decisions_first = !decisions_first;
        const std::optional<PairingDecision> decision =
            co_await next_wake(connection, decisions, decisions_first);
        // Two statements rather than a conditional: g++ 12 mishandles co_await in either arm.
        ExchangeStep step;
        if (decision) {
            step = co_await take_decision(connection, *decision, progress, clock);
        } else {
            step = co_await take_relay_message(connection, progress, clock);
        }
        if (step) {
            co_return std::move(*step);
        }
    }
}

Task<void> pairing_abort_remote(PairingExchange& exchange, platform::net::WebSocketConnection& connection,
                                platform::Clock& clock) {
    auto abort = zuvo::pairing::pairing_send_abort(exchange.session, zuvo::pairing::AbortReason::UserDenied);
    // Either the abort could not be made or there is none to send; both end quietly, as the
    // pairing is over anyway.
    if (!abort || !*abort) {
        co_return;
    }
    // Kept in this coroutine because the publishing task refers to it until it finishes or times
    // out.
    const crypto::SignedEvent event = std::move(**abort);
    const platform::CancelSignal never_cancelled;
    // The result is dropped on purpose: giving up must not hang on a slow or broken connection.
    co_await platform::run_until(pairing_publish_event(connection, event), never_cancelled, clock,
                                 clock.now() + abort_send_limit);
}

}  // namespace zuvo::app::pairing
