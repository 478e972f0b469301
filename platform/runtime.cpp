#include "platform/runtime.hpp"

#include <signal.h>

#include <system_error>

#include "platform/deliberate_leak.hpp"

namespace zuvo::platform {

Runtime::Runtime(RuntimeThreads threads)
    : m_io_context(std::make_unique<asio::io_context>(static_cast<int>(threads.asynchronous))),
      m_work(asio::make_work_guard(*m_io_context)),
      m_blocking_pool(std::make_unique<asio::thread_pool>(threads.blocking == 0 ? 1 : threads.blocking)),
      m_stop_grace(threads.stop_grace) {
    // A write to a pipe or socket whose reader has gone must fail with EPIPE, not end the
    // program. Children get the default back when they start.
    ::signal(SIGPIPE, SIG_IGN);
    const auto count = threads.asynchronous == 0 ? 1 : threads.asynchronous;
    try {
        for (std::size_t index = 0; index < count; ++index) {
            {
                std::lock_guard lock(m_mutex);
                ++m_threads_running;
            }
            try {
                m_threads.emplace_back([this] { run_tasks(); });
            } catch (...) {
                std::lock_guard lock(m_mutex);
                --m_threads_running;
                throw;
            }
        }
    } catch (...) {
        stop();
        throw;
    }
}

Runtime::~Runtime() {
    stop();
    if (!m_drained) {
        // Deliberately left alive: a late completion then lands in a stopped queue, not freed memory.
        declare_deliberate_leak(m_io_context.release());
    }
    if (m_blocking_left_behind) {
        // A stuck worker still runs on it, and its joiner waits for that worker.
        declare_deliberate_leak(m_blocking_pool.release());
    }
}

void Runtime::run_tasks() {
    m_io_context->run();
    std::lock_guard lock(m_mutex);
    --m_threads_running;
    m_threads_changed.notify_all();
}

bool Runtime::wait_for_tasks_to_drain(Deadline deadline) {
    // Without the work guard, run() returns on every thread once nothing is outstanding: no task
    // waiting, no blocking work or transfer holding on to the context.
    std::unique_lock lock(m_mutex);
    return m_threads_changed.wait_until(lock, deadline, [this] { return m_threads_running == 0; });
}

bool Runtime::join_blocking_pool_by(Deadline deadline) {
    // asio's pool can only be joined without limit, so a thread of its own joins it while this
    // one waits no longer than the deadline. The joiner may outlive the runtime: it shares only
    // its own flag with it, and the pool, which is then left alive.
    struct Joining {
        std::mutex mutex;
        std::condition_variable changed;
        bool joined = false;
    };
    auto joining = std::make_shared<Joining>();
    std::thread joiner;
    try {
        joiner = std::thread([pool = m_blocking_pool.get(), joining] {
            pool->join();
            std::lock_guard lock(joining->mutex);
            joining->joined = true;
            joining->changed.notify_all();
        });
    } catch (const std::system_error&) {
        m_blocking_pool->join();
        return true;
    }
    std::unique_lock lock(joining->mutex);
    if (!joining->changed.wait_until(lock, deadline, [&joining] { return joining->joined; })) {
        lock.unlock();
        joiner.detach();
        return false;
    }
    lock.unlock();
    joiner.join();
    return true;
}

void Runtime::stop() {
    if (m_blocking_joined || m_blocking_left_behind) {
        return;
    }
    const Deadline deadline = std::chrono::steady_clock::now() + m_stop_grace;
    m_work.reset();
    if (!m_threads.empty() && !wait_for_tasks_to_drain(deadline)) {
        m_drained = false;
    }
    m_io_context->stop();
    for (auto& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_threads.clear();
    m_blocking_pool->stop();
    if (join_blocking_pool_by(deadline)) {
        m_blocking_joined = true;
        return;
    }
    // The stuck work will post its completion to the context when it ends, if it ever does.
    m_blocking_left_behind = true;
    m_drained = false;
}

}  // namespace zuvo::platform
