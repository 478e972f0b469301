/*
 * Keeps the record of one pairing at a time and changes it under a single mutex. Beginning a
 * pairing cancels any earlier record, installs a new one with a fresh token and starts the task
 * once the lock is free. Interface calls find the record by id; the task's reports find it by
 * token and are dropped after a cancel. Whether the task has marked its transfer decides if a
 * cancel empties the slot or leaves a record behind.
 */
#include "app/pairing/pairing_state.hpp"

#include "app/pairing/relay/pairing_relay_exchange.hpp"

namespace zuvo::app::pairing {
namespace {

// The record that the task's report may still change.
ActivePairing* reportable(Pairing& pairing, std::uint64_t token) {
    // The token alone is not enough: a cancel during a transfer leaves the record in place with
    // the same token, and a late report would overwrite the status that the cancel settled. The
    // returned pointer leads into the slot, so it holds only while the caller keeps the lock.
    if (!pairing.active || pairing.active->token != token || pairing.active->cancel.is_cancelled()) {
        return nullptr;
    }
    return &*pairing.active;
}

bool is_final_for_cancel(const records::PairingStatus& status) {
    return std::holds_alternative<records::PairingComplete>(status) ||
           std::holds_alternative<records::PairingUncertain>(status) ||
           std::holds_alternative<records::PairingError>(status);
}

}  // namespace

std::expected<void, std::string> pairing_begin(Pairing& pairing, PairingRequest request,
                                               const std::function<void(PairingTaskStart)>& start_task) {
    auto [sender, receiver] = make_pairing_decision_channel();
    platform::CancelSignal cancel;
    platform::CancelSignal finished;
    std::uint64_t token = 0;
    {
        const std::lock_guard lock(pairing.mutex);
        // Read under the mutex that the sign-out holds while setting it: a begin either sees the
        // flag and refuses, or has its record in place for the sign-out to cancel.
        if (pairing.signing_out.load()) {
            return std::unexpected(std::string(signing_out_text));
        }
        if (pairing.active) {
            // The old task ends by itself; its later reports no longer match the active token.
            pairing.active->cancel.cancel();
        }
        token = ++pairing.last_token;
        pairing.active.emplace(ActivePairing{request.id, records::PairingConnecting{}, cancel,
                                             std::move(sender), finished, false, token});
    }
    // Called without the lock, so a task that reports at once can take the mutex. A cancel may
    // come in between; the task then starts with its signal already cancelled.
    start_task({std::move(request), std::move(receiver), cancel, finished, token});
    return {};
}

records::PairingStatus pairing_read_status(Pairing& pairing, std::string_view id) {
    const std::lock_guard lock(pairing.mutex);
    if (pairing.active && pairing.active->id == id) {
        return pairing.active->status;
    }
    return records::PairingCancelled{};
}

std::expected<void, std::string> pairing_decide(Pairing& pairing, std::string_view id,
                                                PairingDecision decision) {
    const std::lock_guard lock(pairing.mutex);
    if (!pairing.active || pairing.active->id != id) {
        return std::unexpected(std::string(comparison_unavailable_text));
    }
    const auto* code = std::get_if<records::PairingCode>(&pairing.active->status);
    if (code == nullptr || code->code_entry) {
        return std::unexpected(std::string(comparison_unavailable_text));
    }
    if (!pairing.active->decisions.try_send(decision)) {
        return std::unexpected(std::string(decision_in_progress_text));
    }
    // False approves, and the status leaves PairingCode at once, so a second decision is refused
    // as unavailable. The `transferring` flag stays false until the task marks it, so a cancel
    // before then still empties the slot.
    if (!decision) {
        pairing.active->status = records::PairingTransferring{};
    }
    return {};
}

std::optional<std::pair<platform::CancelSignal, records::PairingStatus>> pairing_cancel_active(
    std::optional<ActivePairing>& slot) {
    if (!slot) {
        return std::nullopt;
    }
    slot->cancel.cancel();
    if (slot->transferring) {
        if (!is_final_for_cancel(slot->status)) {
            slot->status = records::PairingUncertain{};
        }
        return std::pair{slot->finished, slot->status};
    }
    // Copied out first, because the reset destroys the record that holds it and closes the
    // decision channel with it.
    platform::CancelSignal finished = slot->finished;
    slot.reset();
    return std::pair{std::move(finished), records::PairingStatus(records::PairingCancelled{})};
}

std::optional<std::pair<platform::CancelSignal, records::PairingStatus>> pairing_cancel_named(
    Pairing& pairing, std::string_view id) {
    const std::lock_guard lock(pairing.mutex);
    if (!pairing.active || pairing.active->id != id) {
        return std::nullopt;
    }
    return pairing_cancel_active(pairing.active);
}

void pairing_cancel_on_main_close(Pairing& pairing) {
    const std::lock_guard lock(pairing.mutex);
    pairing_cancel_active(pairing.active);
}

void pairing_cancel_on_sign_out(Pairing& pairing) {
    const std::lock_guard lock(pairing.mutex);
    pairing.signing_out = true;
    pairing_cancel_active(pairing.active);
}

void pairing_set_status(Pairing& pairing, std::uint64_t token, records::PairingStatus status) {
    const std::lock_guard lock(pairing.mutex);
    if (ActivePairing* record = reportable(pairing, token)) {
        record->status = std::move(status);
    }
}

// The mutex orders this against a cancel. If the cancel comes first, this answers false; if the
// mark comes first, the cancel finds `transferring` set and answers with a final status instead of
// PairingCancelled.
bool pairing_mark_transferring(Pairing& pairing, std::uint64_t token) {
    const std::lock_guard lock(pairing.mutex);
    ActivePairing* record = reportable(pairing, token);
    if (record == nullptr) {
        return false;
    }
    record->transferring = true;
    return true;
}

void pairing_finish(Pairing& pairing, std::uint64_t token, records::PairingStatus status,
                    bool uncertain_if_transferring) {
    const std::lock_guard lock(pairing.mutex);
    if (ActivePairing* record = reportable(pairing, token)) {
        record->status = uncertain_if_transferring && record->transferring
                             ? records::PairingStatus(records::PairingUncertain{})
                             : std::move(status);
    }
}

}  // namespace zuvo::app::pairing
