#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/dispatch/managed_states.hpp"
#include "platform/runtime.hpp"
#include "testing/recording_shell.hpp"

namespace zuvo::testing {

// A dispatcher over a recording shell, on a runtime of one task thread and a blocking pool, as
// the application runs them.
class DispatcherTest : public ::testing::Test {
protected:
    app::dispatch::CommandDispatcher dispatcher(std::span<const app::dispatch::DispatcherCommand> table,
                                                app::dispatch::BrowserTable browser = {}) {
        return app::dispatch::CommandDispatcher(
            table, m_states, m_shell, {m_runtime.executor(), m_runtime.blocking_pool().get_executor()},
            std::move(browser));
    }

    // The answers of a page once it has `count` of them, waiting for asynchronous work.
    static std::vector<RecordedAnswer> answers_of(const RecordingPage& page, std::size_t count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (page.answers().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return page.answers();
    }

    std::shared_ptr<app::dispatch::ManagedStates> m_states = std::make_shared<app::dispatch::ManagedStates>();
    RecordingShell m_shell;
    platform::Runtime m_runtime{{.asynchronous = 1, .blocking = 1}};
};

}  // namespace zuvo::testing
