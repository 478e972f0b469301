/*
 * Tracks the sign-ins in flight and carries each outcome from its task to its waiter. A waiter
 * takes the result, waits on it, then asks for the finished entry to be removed. The map and each
 * result have their own lock.
 */
#include "app/google/pending_sign_ins.hpp"

#include <utility>

namespace zuvo::app::google {

void SignInResult::finish(std::optional<SignInOutcome> outcome) {
    {
        const std::lock_guard lock(m_mutex);
        // A task that ends after it was already finished as cancelled cannot overwrite what the
        // waiter may have read.
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_outcome = std::move(outcome);
    }
    // Released after the outcome is set and the lock is dropped, so a woken waiter finds both
    // ready.
    m_finish.release_through(0);
}

bool SignInResult::finished() const {
    const std::lock_guard lock(m_mutex);
    return m_finished;
}

platform::Task<std::optional<SignInOutcome>> SignInResult::wait() const {
    co_await m_finish.wait_for_level(0);
    const std::lock_guard lock(m_mutex);
    co_return m_outcome;
}

void PendingSignIns::replace(std::string_view agent, PendingSignIn pending) {
    std::optional<PendingSignIn> older;
    {
        const std::lock_guard lock(m_mutex);
        if (auto found = m_entries.find(agent); found != m_entries.end()) {
            older = std::move(found->second);
            found->second = std::move(pending);
        } else {
            m_entries.emplace(std::string(agent), std::move(pending));
        }
    }
    // Cancelled outside the lock, so whatever the signal sets off may use this object without
    // deadlock.
    if (older) {
        older->cancel.cancel();
    }
}

void PendingSignIns::cancel(std::string_view agent) {
    std::optional<PendingSignIn> removed;
    {
        const std::lock_guard lock(m_mutex);
        if (auto found = m_entries.find(agent); found != m_entries.end()) {
            removed = std::move(found->second);
            m_entries.erase(found);
        }
    }
    if (removed) {
        removed->cancel.cancel();
    }
}

std::shared_ptr<SignInResult> PendingSignIns::take_result(std::string_view agent) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(agent);
    if (found == m_entries.end()) {
        return nullptr;
    }
    // Only the result pointer is emptied; the entry's task pointer stays for remove_if_finished.
    return std::exchange(found->second.result, nullptr);
}

void PendingSignIns::remove_if_finished(std::string_view agent) {
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_entries.find(agent);
        found != m_entries.end() && found->second.task->finished()) {
        m_entries.erase(found);
    }
}

}  // namespace zuvo::app::google
