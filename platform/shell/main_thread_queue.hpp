#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace zuvo::platform::shell {

// Work posted to a shell's main thread, kept in the order it was posted. Before the loop runs the
// work waits here; while the loop runs each post that finds the queue idle asks the loop, through
// `wake`, to drain it on the main thread; once the loop has ended every post is refused and the
// work is dropped unrun, so whatever it captured (a promise, an answer) is released and its
// waiter learns that it will never run. Work never runs on the posting thread.
class MainThreadQueue {
public:
    // `wake` asks the loop to call `drain` on the main thread soon; it is called without the
    // queue's lock held, and not again until a drain has started.
    explicit MainThreadQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // False when the loop has ended: the work was dropped.
    bool post(std::function<void()> work);

    // The loop is running: work that waited is drained from the loop's first turn on.
    void open();
    // Runs every queued work in order, including work posted meanwhile. Main thread.
    void drain();
    // The loop has ended: waiting work is dropped and later posts are refused.
    void close();

private:
    enum class Phase { BeforeLoop, Running, Ended };

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
    Phase m_phase = Phase::BeforeLoop;
    bool m_wake_pending = false;
    std::function<void()> m_wake;
};

}  // namespace zuvo::platform::shell
