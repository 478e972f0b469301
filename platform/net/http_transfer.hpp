#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "platform/net/http_client.hpp"

namespace zuvo::platform::net {

// Runs one transfer and resumes the awaiting coroutine on its own executor when it has ended.
// Cancelling the coroutine (through its cancellation slot) cancels the transfer.
boost::asio::awaitable<HttpTransferResult> run_transfer(std::shared_ptr<HttpClient> client,
                                                        HttpRequest request,
                                                        std::shared_ptr<HttpResponseSink> sink);

}  // namespace zuvo::platform::net
