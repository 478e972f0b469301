#pragma once

#include <chrono>
#include <functional>

namespace zuvo::app::startup {

// How waits on other processes of the application poll: every 50 ms, giving up after 10 s.
// Tests shorten the limit; the application uses the defaults.
struct WaitPolicy {
    std::chrono::milliseconds poll_interval{50};
    std::chrono::seconds limit{10};
};

// One window of waiting, measured in whole seconds of a monotonic clock from its opening.
class WaitWindow {
public:
    explicit WaitWindow(const WaitPolicy& policy);

    [[nodiscard]] bool has_expired() const;
    void pause() const;

private:
    WaitPolicy m_policy;
    std::chrono::steady_clock::time_point m_opened;
};

// Calls `attempt` until it succeeds (true) or the window has expired (false).
bool retry_within(const WaitPolicy& policy, const std::function<bool()>& attempt);

}  // namespace zuvo::app::startup
