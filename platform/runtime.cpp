#include "platform/runtime.hpp"

#include <signal.h>

namespace zuvo::platform {

Runtime::Runtime(RuntimeThreads threads)
    : m_io_context(static_cast<int>(threads.asynchronous)),
      m_work(asio::make_work_guard(m_io_context)),
      m_blocking_pool(threads.blocking == 0 ? 1 : threads.blocking) {
    // A write to a pipe or socket whose reader has gone must fail with EPIPE, not end the
    // program. Children get the default back when they start.
    ::signal(SIGPIPE, SIG_IGN);
    const auto count = threads.asynchronous == 0 ? 1 : threads.asynchronous;
    for (std::size_t index = 0; index < count; ++index) {
        m_threads.emplace_back([this] { m_io_context.run(); });
    }
}

Runtime::~Runtime() {
    stop();
}

void Runtime::stop() {
    m_work.reset();
    m_io_context.stop();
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
