/*
 * Runs the two staff commands: one looks up a relay's admin origin, the other carries a staff
 * request through to its answer. A request first waits for a turn, then goes through discovery,
 * confirmation, routing, sending and reading in that order, each step using what an earlier one
 * gave. The first failure ends the chain and travels as a value until it is written into the
 * outcome's JSON.
 */
#include "app/relay_admin/relay_admin_commands.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/records/relay_command_records.hpp"
#include "app/records/staff_request.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay_admin/admin_exchange.hpp"
#include "app/relay_admin/admin_failures.hpp"
#include "app/relay_admin/admin_network.hpp"
#include "app/relay_admin/admin_target.hpp"
#include "app/relay_admin/staff_call_turns.hpp"
#include "app/relay_admin/staff_routes.hpp"
#include "core/expected_macros.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::relay_admin {
namespace {

using StaffOutcome = std::expected<json::WrittenJson, records::AdminFailure>;

// Network, client and request come in by reference, so the caller must keep them alive until this
// coroutine ends; relay_admin_request does so by holding them in its own frame.
boost::asio::awaitable<StaffOutcome> run_staff_request(const AdminNetwork& network,
                                                       relay::RelayHttpClient& client,
                                                       std::shared_ptr<identity::IdentityHost> host,
                                                       boost::asio::any_io_executor blocking,
                                                       records::AdminContext context,
                                                       const records::StaffRequest& request) {
    auto discovering = discover_admin_api(client, context.relay);
    AdminDiscovery discovery = co_await std::move(discovering);
    // Discovery's result is passed on unchecked, a failure included, so it is the confirming step
    // that decides what a failed discovery means for the call.
    auto confirming = confirm_admin_target(std::move(discovery), host, blocking, context);
    auto origin = co_await std::move(confirming);
    if (!origin) {
        co_return std::unexpected(std::move(origin.error()));
    }
    auto route = route_staff_request(request, *origin);
    if (!route) {
        co_return std::unexpected(local_admin_failure(route.error()));
    }
    // Host and executor can be moved only now, because the confirming step above needed them too.
    auto sending =
        send_admin_request(network, std::move(host), std::move(blocking), context, *origin, *route);
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    auto reading = read_admin_response(**answer, route->response_limit, &request);
    co_return co_await std::move(reading);
}

}  // namespace

json::WrittenJson admin_request_outcome_json(StaffOutcome outcome) {
    if (!outcome) {
        return json::WrittenJson(
            json::dump({{"failure", records::encode_admin_failure(outcome.error())}, {"ok", false}}));
    }
    // The wrapper adds 20 bytes, 19 in front and 1 behind, so `[1]` becomes
    // `{"ok":true,"value":[1]}`. With less spare capacity than that the string would reallocate.
    // The text is not parsed again, so it must already be valid JSON.
    std::string text = std::move(outcome->text);
    text.insert(0, R"({"ok":true,"value":)");
    text.push_back('}');
    return json::WrittenJson(std::move(text));
}

boost::asio::awaitable<dispatch::CommandResult> relay_admin_discover(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    const std::shared_ptr<relay::RelayHttpClient> client = relay::relay_client_of(invocation);
    auto discovering = discover_admin_api(*client, std::move(relay));
    ZUVO_CO_ASSIGN_OR_RETURN(auto origin, co_await std::move(discovering));
    co_return origin ? nlohmann::json(std::move(*origin)) : nlohmann::json(nullptr);
}

boost::asio::awaitable<dispatch::CommandResult> relay_admin_request(dispatch::CommandInvocation invocation) {
    // Arguments are read before the wait, so an unreadable one rejects the command without taking
    // a place in line.
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto context, invocation.argument<records::AdminContext>("context"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto request, invocation.argument<records::StaffRequest>("request"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto network, invocation.state<AdminNetwork>("network"));
    auto waiting = wait_for_staff_call_turn();
    // The turn must stay a local of this frame: it is held through the whole exchange and the
    // writing of the outcome, and given back when the coroutine ends.
    const std::optional<StaffCallTurn> turn = co_await std::move(waiting);
    if (!turn) {
        co_return admin_request_outcome_json(std::unexpected(local_admin_failure(staff_calls_busy_text)));
    }
    const std::shared_ptr<relay::RelayHttpClient> client = relay::relay_client_of(invocation);
    auto running = run_staff_request(*network, *client, std::move(host), invocation.runtime().blocking,
                                     std::move(context), request);
    co_return admin_request_outcome_json(co_await std::move(running));
}

}  // namespace zuvo::app::relay_admin
