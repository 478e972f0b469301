#include "platform/runtime.hpp"

#include <signal.h>

namespace zuvo::platform {

Runtime::Runtime(RuntimeThreads threads)
    : m_io_context(std::make_unique<asio::io_context>(static_cast<int>(threads.asynchronous))),
      m_work(asio::make_work_guard(*m_io_context)),
      m_blocking_pool(threads.blocking == 0 ? 1 : threads.blocking),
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
        static_cast<void>(m_io_context.release());
    }
}

void Runtime::run_tasks() {
    m_io_context->run();
    std::lock_guard lock(m_mutex);
    --m_threads_running;
    m_threads_changed.notify_all();
}

bool Runtime::wait_for_tasks_to_drain() {
    // Without the work guard, run() returns on every thread once nothing is outstanding: no task
    // waiting, no blocking work or transfer holding on to the context.
    std::unique_lock lock(m_mutex);
    return m_threads_changed.wait_for(lock, m_stop_grace, [this] { return m_threads_running == 0; });
}

void Runtime::stop() {
    m_work.reset();
    if (!m_threads.empty() && !wait_for_tasks_to_drain()) {
        m_drained = false;
    }
    m_io_context->stop();
    for (auto& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_threads.clear();
    m_blocking_pool.stop();
    m_blocking_pool.join();
}

}  // namespace zuvo::platform
