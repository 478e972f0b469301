#include "platform/net/http_transfer.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

namespace zuvo::platform::net {

boost::asio::awaitable<HttpTransferResult> run_transfer(std::shared_ptr<HttpClient> client,
                                                        HttpRequest request,
                                                        std::shared_ptr<HttpResponseSink> sink) {
    auto initiate = [&](auto handler) {
        using Handler = decltype(handler);
        auto executor = boost::asio::get_associated_executor(handler);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        // std::function needs a copyable target; the handler itself may only move.
        auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto work = boost::asio::make_work_guard(executor);
        const TransferId id = client->start(
            std::move(request), std::move(sink), [held, work](HttpTransferResult result) mutable {
                boost::asio::post(work.get_executor(), [held, result = std::move(result)]() mutable {
                    Handler finished = std::move(**held);
                    held->reset();
                    std::move(finished)(std::move(result));
                });
                work.reset();
            });
        if (slot.is_connected()) {
            slot.assign([client, id](boost::asio::cancellation_type) { client->cancel(id); });
        }
    };
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                                   void(HttpTransferResult)>(initiate,
                                                                             boost::asio::use_awaitable);
}

}  // namespace zuvo::platform::net
