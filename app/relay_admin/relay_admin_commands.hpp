#pragma once

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/records/admin_failure.hpp"
#include "core/json/written_json.hpp"

namespace zuvo::app::relay_admin {

// `relay_admin_discover` (`relay`): the staff API origin the relay advertises, null when it
// names no usable one; discovery's failure text rejects the call.
boost::asio::awaitable<dispatch::CommandResult> relay_admin_discover(dispatch::CommandInvocation invocation);

// `relay_admin_request` (`context`, `request`), with `IdentityHost` as `host`: one staff call,
// discovered, confirmed, routed, signed and read afresh. Only an unreadable argument rejects it;
// every staff failure is an outcome.
boost::asio::awaitable<dispatch::CommandResult> relay_admin_request(dispatch::CommandInvocation invocation);

// {"ok":true,"value":…} or {"failure":…,"ok":false}, written around the answer's text in its own
// room (answer_text_spare_room), so that a long answer is not copied.
json::WrittenJson admin_request_outcome_json(std::expected<json::WrittenJson, records::AdminFailure> outcome);

}  // namespace zuvo::app::relay_admin
