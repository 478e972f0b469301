#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/dispatch/blocking_work.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::app_agents {

inline constexpr std::string_view native_operation_failed_text = "Native credential operation failed";

inline constexpr int busy_credential_attempts = 50;
inline constexpr std::chrono::milliseconds busy_credential_pause{100};

// Repeats an attempt, on a blocking worker, while the credential store reports busy entries:
// after a pause, up to 50 attempts in all. Any other answer, or the last busy one, is the result.
// The attempt holds nothing across the pause.
template <typename Attempt>
std::invoke_result_t<Attempt&> retry_while_credentials_busy(
    Attempt attempt, std::chrono::milliseconds pause = busy_credential_pause) {
    for (int tried = 1;; ++tried) {
        auto result = attempt();
        if (result || result.error() != agent_controller::secret::credentials_busy_text ||
            tried == busy_credential_attempts) {
            return result;
        }
        std::this_thread::sleep_for(pause);
    }
}

// Runs one agent-controller operation, which answers a value or a failure text, on the blocking
// pool; the body owns what it touches. A body that never ends normally gives
// "Native credential operation failed".
template <typename Body>
boost::asio::awaitable<std::invoke_result_t<Body&>> run_agent_operation(boost::asio::any_io_executor blocking,
                                                                        Body body) {
    using Result = std::invoke_result_t<Body&>;
    auto job = dispatch::run_on_blocking_pool(std::move(blocking), std::move(body));
    auto outcome = co_await std::move(job);
    if (!outcome) {
        co_return Result(std::unexpect, std::string(native_operation_failed_text));
    }
    co_return std::move(*outcome);
}

// Runs an operation on the agent storage file that answers nothing, and answers null. Storage
// that start-up could not resolve fails at once with its text, before anything is started.
template <typename Operation>
boost::asio::awaitable<dispatch::CommandResult> run_storage_operation(
    boost::asio::any_io_executor blocking, std::expected<std::filesystem::path, std::string> storage,
    Operation operation) {
    if (!storage) {
        co_return std::unexpected(std::move(storage.error()));
    }
    auto body = [storage = std::move(*storage), operation = std::move(operation)]() mutable {
        return operation(storage);
    };
    auto job = run_agent_operation(std::move(blocking), std::move(body));
    if (auto done = co_await std::move(job); !done) {
        co_return std::unexpected(std::move(done.error()));
    }
    co_return nlohmann::json(nullptr);
}

}  // namespace zuvo::app::app_agents
