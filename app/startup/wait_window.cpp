/*
 * Tries an attempt again and again on the calling thread, sleeping between tries, until it
 * succeeds or the policy's limit has passed.
 */
#include "app/startup/wait_window.hpp"

#include <thread>

namespace zuvo::app::startup {

WaitWindow::WaitWindow(const WaitPolicy& policy)
    : m_policy(policy), m_opened(std::chrono::steady_clock::now()) {}

bool WaitWindow::has_expired() const {
    const auto elapsed = std::chrono::steady_clock::now() - m_opened;
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) >= m_policy.limit;
}

void WaitWindow::pause() const {
    std::this_thread::sleep_for(m_policy.poll_interval);
}

bool retry_within(const WaitPolicy& policy, const std::function<bool()>& attempt) {
    const WaitWindow window(policy);
    // The attempt comes before the expiry check, so even a limit of zero gives it one try.
    while (!attempt()) {
        if (window.has_expired()) {
            return false;
        }
        window.pause();
    }
    return true;
}

}  // namespace zuvo::app::startup
