#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/pairing/pairing_request.hpp"
#include "app/pairing/relay/pairing_decisions.hpp"
#include "app/records/pairing_status.hpp"
#include "core/crypto/random_source.hpp"
#include "platform/cancellation.hpp"
#include "platform/clock.hpp"

// The desktop's one pairing as the interface sees it, and the operations through which the
// commands, the pairing task and the shell meet in it.
namespace zuvo::app::pairing {

inline constexpr std::string_view signing_out_text = "Zuvo is signing out.";
inline constexpr std::string_view decision_in_progress_text = "A pairing decision is already in progress.";

// The pairing in progress, or the last one that ended.
struct ActivePairing {
    std::string id;
    records::PairingStatus status = records::PairingConnecting{};
    platform::CancelSignal cancel;
    PairingDecisionSender decisions;
    // Cancelled by the task once it has ended and reported.
    platform::CancelSignal finished;
    // The account has started on its way: a cancel can no longer tell whether the phone has it.
    bool transferring = false;
    // Which task reports into this record: a pairing started again under the same id gets a new
    // one, so the replaced task can never write over what the interface sees.
    std::uint64_t token = 0;
};

// What every pairing's task works with beyond the relay: the clock of its limits, the random
// source of its keys, and (only in the test host) an authority trusted beside the built-in roots.
struct PairingEnvironment {
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<crypto::RandomSource> random;
    std::optional<std::string> test_authority_pem;
};

// The managed state: never more than one pairing, and the sign-out's flag. The lock is held
// only for short work, never across a wait.
struct Pairing {
    PairingEnvironment environment;

    std::mutex mutex;
    std::optional<ActivePairing> active;
    // The token of the last pairing begun.
    std::uint64_t last_token = 0;
    // Set under the lock once a sign-out begins; never cleared.
    std::atomic<bool> signing_out = false;
};

// What a new pairing's task receives; the record keeps clones of the signals.
struct PairingTaskStart {
    PairingRequest request;
    PairingDecisionReceiver decisions;
    platform::CancelSignal cancel;
    platform::CancelSignal finished;
    // The record's token, which every report of the task names.
    std::uint64_t token = 0;
};

// The body of `pairing_start` once the request passed its checks: replaces any earlier pairing
// and hands the new one to `start_task`.
std::expected<void, std::string> pairing_begin(Pairing& pairing, PairingRequest request,
                                               const std::function<void(PairingTaskStart)>& start_task);

records::PairingStatus pairing_read_status(Pairing& pairing, std::string_view id);

std::expected<void, std::string> pairing_decide(Pairing& pairing, std::string_view id,
                                                PairingDecision decision);

// Cancels the pairing in the slot, whose lock the caller holds: what to wait for, and the status
// to answer; nothing when there is none.
std::optional<std::pair<platform::CancelSignal, records::PairingStatus>> pairing_cancel_active(
    std::optional<ActivePairing>& slot);

// `pairing_cancel` up to its wait: the cancelled status at once when the id names no pairing.
std::optional<std::pair<platform::CancelSignal, records::PairingStatus>> pairing_cancel_named(
    Pairing& pairing, std::string_view id);

void pairing_cancel_on_main_close(Pairing& pairing);
void pairing_cancel_on_sign_out(Pairing& pairing);

// The task's reports, named by its token: dropped unless the token is the active record's and
// it was not cancelled.
void pairing_set_status(Pairing& pairing, std::uint64_t token, records::PairingStatus status);
bool pairing_mark_transferring(Pairing& pairing, std::uint64_t token);
void pairing_finish(Pairing& pairing, std::uint64_t token, records::PairingStatus status,
                    bool uncertain_if_transferring);

}  // namespace zuvo::app::pairing
