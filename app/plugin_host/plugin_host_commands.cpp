#include "app/plugin_host/plugin_host_commands.hpp"

#include "app/plugin_host/host_command.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::plugin_host {
namespace {

platform::Clock& host_service_clock() {
    static platform::SteadyClock clock;
    return clock;
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> plugin_host_run_command(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto named, read_named_plugin(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto command_id, invocation.argument<std::string>("commandId"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto input, invocation.optional_argument<std::string>("input"));
    // Every failure on this road, the caller's refusal among them, answers null.
    auto call = form_host_call(invocation, named);
    if (!call) {
        co_return nlohmann::json(nullptr);
    }
    auto run = run_host_command(invocation.runtime().blocking,
                                HostCommandCall{std::move(*call), std::move(command_id), std::move(input)},
                                platform::current_environment(), host_service_clock());
    auto output = co_await std::move(run);
    if (!output) {
        co_return nlohmann::json(nullptr);
    }
    co_return nlohmann::json(std::move(*output));
}

}  // namespace zuvo::app::plugin_host
