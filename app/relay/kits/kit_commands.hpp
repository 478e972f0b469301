#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/identity/identity_host.hpp"

namespace zuvo::app::relay::kits {

// The channel kit commands, each with the `IdentityHost` state as `host`; key work runs as
// identity jobs on the blocking pool.
// (`community`, `record`) -> the record sealed to the person, a base64 text.
boost::asio::awaitable<dispatch::CommandResult> relay_kit_prepare(dispatch::CommandInvocation invocation);
// (`community`, `event`) -> the kit event signed as given, once its sealed record is checked.
boost::asio::awaitable<dispatch::CommandResult> relay_kit_sign(dispatch::CommandInvocation invocation);
// (`community`, `events`) -> [{"eventId", "record"}] of the person's own kit events.
boost::asio::awaitable<dispatch::CommandResult> relay_kit_decode(dispatch::CommandInvocation invocation);

// The body of `relay_kit_decode` after the batch limits (at most 16 events, 1 MiB of JSON):
// every event must be the person's verified kit event; the first that is not fails them all.
// Blocks: run it on the blocking pool.
std::expected<void, std::string> check_kit_batch(const std::vector<nlohmann::json>& events);
std::expected<nlohmann::json, std::string> decode_kit_events(const identity::IdentityHost& host,
                                                             std::string_view community,
                                                             const std::vector<nlohmann::json>& events);

}  // namespace zuvo::app::relay::kits
