#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <string>
#include <type_traits>
#include <utility>

#include "app/dispatch/blocking_work.hpp"
#include "app/identity/identity_host.hpp"

namespace zuvo::app::identity {

// Runs one identity operation (a callable answering std::expected<T, std::string>, such as a
// lambda around identity_sign_event) as one job on the blocking pool and awaits it without
// holding a runtime worker. A job that ends without an answer (the pool is shutting down, or the
// job failed outside the identity frame) answers `identity_incomplete_text`. When the awaiting
// task goes away the job still runs to its end and releases the identity lock.
template <typename Operation>
boost::asio::awaitable<std::invoke_result_t<Operation&>> run_identity_job(
    boost::asio::any_io_executor blocking, Operation operation) {
    using Result = std::invoke_result_t<Operation&>;
    auto answer = co_await dispatch::run_on_blocking_pool(std::move(blocking), std::move(operation));
    if (!answer) {
        co_return Result(std::unexpect, std::string(identity_incomplete_text));
    }
    co_return std::move(*answer);
}

}  // namespace zuvo::app::identity
