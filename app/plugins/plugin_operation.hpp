#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <type_traits>
#include <utility>

#include "app/dispatch/blocking_work.hpp"

namespace zuvo::app::plugins {

// The operation's own result inside the pool's, so that the pool's failure text and the
// operation's never fold into one another.
template <class Result>
struct PluginOperationOutcome {
    Result result;
};

// Runs a plugin operation (a body answering std::expected<T, std::string>) on the blocking pool
// and answers its result, or the runtime's text when the body ended abnormally.
template <class Body>
boost::asio::awaitable<std::invoke_result_t<Body&>> run_plugin_operation(
    boost::asio::any_io_executor blocking, Body body) {
    using Result = std::invoke_result_t<Body&>;
    auto wrapped = [body = std::move(body)]() mutable { return PluginOperationOutcome<Result>{body()}; };
    auto outcome = co_await dispatch::run_on_blocking_pool(std::move(blocking), std::move(wrapped));
    if (!outcome) {
        co_return Result(std::unexpect, std::move(outcome.error()));
    }
    co_return std::move(outcome->result);
}

}  // namespace zuvo::app::plugins
