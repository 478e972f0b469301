/*
 * Makes an asynchronous transfer blocking by waiting on a promise that its end callback fulfils.
 */
#include "testing/http_exchange.hpp"

#include <future>

namespace zuvo::testing {

std::string status_and_body(platform::net::HttpClient& client, platform::net::HttpRequest request) {
    auto sink = std::make_shared<CollectingSink>();
    std::promise<void> done;
    client.start(std::move(request), sink, [&done](platform::net::HttpTransferResult) { done.set_value(); });
    // The callback holds `done` by reference, so this must not return early.
    done.get_future().get();
    return std::to_string(sink->head.status) + " " + sink->body;
}

}  // namespace zuvo::testing
