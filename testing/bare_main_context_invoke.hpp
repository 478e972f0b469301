#pragma once

#include <functional>
#include <memory>

namespace zuvo::testing {

// A GLib main context run by a loop on a thread of its own, standing in for a shell's main
// thread; the baseline of work handed to the main thread and waited for.
class MainContextThread {
public:
    MainContextThread();
    ~MainContextThread();
    MainContextThread(const MainContextThread&) = delete;
    MainContextThread& operator=(const MainContextThread&) = delete;

    // Runs `work` on the loop's thread through g_main_context_invoke; from any thread.
    void invoke(std::function<void()> work);
    // The bare round trip: a g_main_context_invoke whose callback fulfils a promise, waited for.
    bool round_trip();

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
};

}  // namespace zuvo::testing
