#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/identity/identity_host.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/client/relay_response.hpp"
#include "app/relay/pass_through/events_screen.hpp"

namespace zuvo::app::relay::pass_through {

// `relay_http` (`community`, `path`, `method`, `body`), with `IdentityHost` as `host`: the page's
// general door to the relay's HTTP interface. Only the routed requests pass, POST with a body and
// signed, GET without one and unsigned; an event posted to "/events" is screened by its kind
// first. The body goes out byte for byte as given; any HTTP status is an answer.
boost::asio::awaitable<dispatch::CommandResult> relay_http(dispatch::CommandInvocation invocation);

// The screening table of "/events" for an event that `read_posted_event` read: a kind whose
// records the core guards itself must be the signed-in person's own, correctly signed, and pass
// the rules its own command applies; the kinds its own commands alone post are refused.
boost::asio::awaitable<std::expected<void, std::string>> screen_posted_event(
    PostedEvent posted, std::shared_ptr<identity::IdentityHost> host, boost::asio::any_io_executor blocking,
    std::string community);

// The body of `relay_http` once its arguments are read.
boost::asio::awaitable<std::expected<RelayResponse, std::string>> send_through_relay_door(
    RelayHttpClient& client, std::shared_ptr<identity::IdentityHost> host,
    boost::asio::any_io_executor blocking, std::string community, std::string path, std::string method,
    std::optional<std::string> body);

}  // namespace zuvo::app::relay::pass_through
