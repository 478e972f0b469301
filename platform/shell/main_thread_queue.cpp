#include "platform/shell/main_thread_queue.hpp"

#include <utility>

namespace zuvo::platform::shell {

bool MainThreadQueue::post(std::function<void()> work) {
    // Refused work is released after the lock: its captures may post or take locks of their own.
    std::function<void()> refused;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Ended) {
            refused = std::move(work);
            return false;
        }
        m_work.push_back(std::move(work));
        if (m_phase == Phase::Running && !m_wake_pending) {
            m_wake_pending = true;
            wake = true;
        }
    }
    if (wake) {
        m_wake();
    }
    return true;
}

void MainThreadQueue::open() {
    {
        std::lock_guard lock(m_mutex);
        if (m_phase != Phase::BeforeLoop) {
            return;
        }
        m_phase = Phase::Running;
        m_wake_pending = true;
    }
    m_wake();
}

void MainThreadQueue::drain() {
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            // Posts made while a work runs ask for a drain of their own, so work that runs a
            // nested loop (a blocking dialog) does not hold up what is posted meanwhile; taking
            // one work at a time from the one queue keeps the order either way.
            m_wake_pending = false;
            if (m_work.empty() || m_phase == Phase::Ended) {
                return;
            }
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

void MainThreadQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::Ended;
        dropped.swap(m_work);
    }
}

}  // namespace zuvo::platform::shell
