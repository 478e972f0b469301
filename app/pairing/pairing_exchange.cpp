/*
 * Drives one pairing through its session steps and answers each with the events to publish and the
 * status to show. Relay events and the person's confirmation both come in here, and either a
 * confirmation or a matching code leads to `pairing_send_account`, which hands over the account
 * payload. A refusal returns only a text, so an event that a step has already produced is dropped
 * with it.
 */
#include "app/pairing/pairing_exchange.hpp"

#include "pairing/session/pairing_steps.hpp"

namespace zuvo::app::pairing {
namespace {

namespace protocol = zuvo::pairing;

std::unexpected<std::string> refuse(std::string_view text) {
    return std::unexpected(std::string(text));
}

PairingOutcome react_to_offer(PairingExchange& exchange, const protocol::OfferAccepted& accepted) {
    exchange.desktop_code = accepted.desktop_code_mode;
    if (!accepted.desktop_code_mode) {
        return PairingReaction{{}, records::PairingCode{accepted.sas, false}};
    }
    auto sent = protocol::pairing_send_desktop_code(exchange.session);
    if (!sent) {
        return refuse(desktop_code_failed_text);
    }
    return PairingReaction{{std::move(sent->event)},
                           records::PairingCode{std::string(sent->code.view()), true}};
}

PairingOutcome react_to_code(PairingExchange& exchange, protocol::CodeSubmitAnswer answer) {
    if (answer.matched) {
        return pairing_send_account(exchange, std::move(answer.event));
    }
    PairingReaction reaction{{std::move(answer.event)}, std::nullopt};
    // Too many wrong codes are shown as a status and not refused, because a refusal has no room
    // for the answer event, which still has to be published.
    if (exchange.session.state == protocol::PairingSessionState::Aborted) {
        reaction.status = records::PairingError{std::string(too_many_codes_text)};
    }
    return reaction;
}

}  // namespace

PairingOutcome pairing_handle_event(PairingExchange& exchange, const crypto::SignedEvent& event) {
    if (protocol::pairing_on_abort(exchange.session, event)) {
        return refuse(cancelled_on_phone_text);
    }
    if (const auto accepted = protocol::pairing_on_offer(exchange.session, event)) {
        return react_to_offer(exchange, *accepted);
    }
    if (exchange.desktop_code && exchange.session.state == protocol::PairingSessionState::Confirming) {
        if (auto answer = protocol::pairing_on_code_submit(exchange.session, event)) {
            return react_to_code(exchange, std::move(*answer));
        }
    }
    if (protocol::pairing_on_complete(exchange.session, event)) {
        return PairingReaction{{}, records::PairingComplete{}};
    }
    // The completion step answers only yes or no, so the session's state tells a failed pairing
    // from an event that none of the steps took; the latter is ignored.
    if (exchange.session.state == protocol::PairingSessionState::Aborted) {
        return refuse(phone_could_not_save_text);
    }
    return PairingReaction{};
}

PairingOutcome pairing_confirm_transfer(PairingExchange& exchange) {
    if (exchange.desktop_code) {
        return refuse(enter_code_on_phone_text);
    }
    auto confirm = protocol::pairing_send_sas_confirm(exchange.session);
    if (!confirm) {
        return refuse(confirmation_expired_text);
    }
    return pairing_send_account(exchange, std::move(*confirm));
}

PairingOutcome pairing_send_account(PairingExchange& exchange, crypto::SignedEvent previous) {
    if (!exchange.account_payload) {
        return refuse(code_already_used_text);
    }
    // Moving out of an optional leaves it engaged, so the reset is what makes a second call stop
    // at the check above. The payload is spent even if the next step fails; this exchange cannot
    // send it again.
    SecretBytes payload = std::move(*exchange.account_payload);
    exchange.account_payload.reset();
    auto sent =
        protocol::pairing_send_payload(exchange.session, protocol::PayloadType::Custom, std::move(payload));
    if (!sent) {
        return refuse(transfer_failed_text);
    }
    return PairingReaction{{std::move(previous), std::move(*sent)}, records::PairingTransferring{}};
}

}  // namespace zuvo::app::pairing
