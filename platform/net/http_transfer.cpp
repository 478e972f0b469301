#include "platform/net/http_transfer.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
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
        // Once the answer is posted the coroutine may end and its io_context go away, so the
        // client's thread must not touch the awaiting side after posting: the work guard goes
        // with the answer and is released on the awaiting side, and the post itself uses an
        // executor that counts no work, whose copies are dropped without touching the context.
        auto untracked = boost::asio::prefer(executor, boost::asio::execution::outstanding_work.untracked);
        const TransferId id = client->start(
            std::move(request), std::move(sink), [held, untracked, work](HttpTransferResult result) mutable {
                boost::asio::post(untracked, [held = std::move(held), work = std::move(work),
                                              result = std::move(result)]() mutable {
                    Handler finished = std::move(**held);
                    held->reset();
                    work.reset();
                    std::move(finished)(std::move(result));
                });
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
