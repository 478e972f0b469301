#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/records/google_results.hpp"
#include "platform/cancellation.hpp"
#include "platform/wait_queue.hpp"

namespace zuvo::app::google {

// A sign-in's account, or the text of why it did not connect.
using SignInOutcome = std::expected<records::GoogleAccount, std::string>;

// The end of one sign-in task, shared by the task and its one waiter: the outcome, or none when
// the task was cancelled (or replaced) before it had one.
class SignInResult {
public:
    // The first call counts; later ones change nothing.
    void finish(std::optional<SignInOutcome> outcome);
    [[nodiscard]] bool finished() const;
    // Ends once the task has finished (at once if it has) with what it left.
    [[nodiscard]] platform::Task<std::optional<SignInOutcome>> wait() const;

private:
    mutable std::mutex m_mutex;
    bool m_finished = false;
    std::optional<SignInOutcome> m_outcome;
    platform::WaitQueue m_finish;
};

// One agent's sign-in in flight: the signal that cancels its task, and its result, which the one
// waiter takes out of the entry.
struct PendingSignIn {
    platform::CancelSignal cancel;
    std::shared_ptr<SignInResult> task;
    std::shared_ptr<SignInResult> result;
};

// The agents' sign-ins in flight, by the agent key as the command received it, behind one lock
// held only for one look-up, insertion or removal.
class PendingSignIns {
public:
    // Enters the sign-in; an earlier one of the agent is cancelled.
    void replace(std::string_view agent, PendingSignIn pending);
    // Removes the agent's entry and cancels its task; nothing when there is none.
    void cancel(std::string_view agent);
    // The result of the agent's sign-in, taken out of its entry; none when there is no entry or
    // an earlier waiter took it.
    [[nodiscard]] std::shared_ptr<SignInResult> take_result(std::string_view agent);
    // Removes the agent's entry only if its task has finished, so that a newer sign-in stays.
    void remove_if_finished(std::string_view agent);

private:
    std::mutex m_mutex;
    std::map<std::string, PendingSignIn, std::less<>> m_entries;
};

}  // namespace zuvo::app::google
