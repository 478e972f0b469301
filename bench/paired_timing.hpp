#pragma once

// Timing a piece of Zuvo and its bare-library baseline in turns within one benchmark. On a
// machine shared with other work the speed changes from second to second, so two benchmarks run
// one after the other can disagree by more than the difference being measured; taking the two
// in turns, every iteration, lets both see the same machine. The counters give each side's mean
// time and `ratio`, the bare side's time over Zuvo's (1 means as fast as the libraries alone).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>

namespace zuvo::bench {

enum class PairedClock {
    // CPU time of the calling thread, for work done on it alone.
    ThreadCpu,
    // Elapsed time, for work that waits on other threads or on a peer.
    Wall,
};

namespace detail {

inline std::int64_t now_nanoseconds(PairedClock clock) {
    if (clock == PairedClock::Wall) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

template <class Work>
std::int64_t timed(PairedClock clock, Work& work) {
    const std::int64_t start = now_nanoseconds(clock);
    work();
    return now_nanoseconds(clock) - start;
}

}  // namespace detail

// Runs `zuvo` and `bare` once each per iteration, in alternating order so that neither always
// finds the caches as the other left them. Each callable returns false when its work failed.
template <class Zuvo, class Bare>
void run_paired(benchmark::State& state, PairedClock clock, Zuvo zuvo, Bare bare) {
    std::int64_t zuvo_total = 0;
    std::int64_t bare_total = 0;
    bool failed = false;
    auto run_zuvo = [&] { failed = !zuvo() || failed; };
    auto run_bare = [&] { failed = !bare() || failed; };
    bool zuvo_first = true;
    for (auto _ : state) {
        if (zuvo_first) {
            zuvo_total += detail::timed(clock, run_zuvo);
            bare_total += detail::timed(clock, run_bare);
        } else {
            bare_total += detail::timed(clock, run_bare);
            zuvo_total += detail::timed(clock, run_zuvo);
        }
        zuvo_first = !zuvo_first;
        if (failed) {
            state.SkipWithError("the work failed");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["zuvo_us"] = static_cast<double>(zuvo_total) / iterations / 1'000;
    state.counters["bare_us"] = static_cast<double>(bare_total) / iterations / 1'000;
    state.counters["ratio"] = static_cast<double>(bare_total) / static_cast<double>(zuvo_total);
}

}  // namespace zuvo::bench
