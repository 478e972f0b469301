/*
 * Starts, answers and closes MCP servers for a plugin's page. A start checks the plugin's grant,
 * opens a loopback listener, makes two random secrets, registers the endpoint and then spawns its
 * server, returning the handle, URL and token. The server sends requests to the page as numbered
 * events, and the page answers through the reply command with the handle and that number. Reply
 * and close look the handle up together with the calling owner.
 */
#include <array>

#include "app/plugin_host/host_mcp_http.hpp"
#include "app/plugin_host/host_mcp_start.hpp"
#include "app/plugin_host/plugin_host_commands.hpp"
#include "app/plugins/plugin_grant_lookups.hpp"
#include "app/records/plugin_host_results.hpp"
#include "core/expected_macros.hpp"
#include "core/text/base64.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::app::plugin_host {
namespace {

constexpr std::string_view could_not_start_text = "Could not start the MCP server";

// Server tasks keep a reference to this clock after the start command has returned, so it is a
// static and not a local of the command.
platform::Clock& host_mcp_clock() {
    static platform::SteadyClock clock;
    return clock;
}

// 32 bytes from the system's random source, as 43 characters of URL-safe base64.
std::expected<std::string, std::string> random_secret_text() {
    std::array<std::uint8_t, 32> bytes{};
    // A failure has to end the start: the array begins as zeros, and going on would turn those
    // into a predictable secret.
    if (!platform::fill_random_bytes(bytes)) {
        return std::unexpected(std::string(could_not_start_text));
    }
    return text::base64_encode(bytes, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
}

// The verified caller, once its plugin is found to declare MCP serving.
boost::asio::awaitable<std::expected<HostOwner, std::string>> require_mcp_grant(
    const dispatch::CommandInvocation& invocation, const NamedPlugin& named) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto call, form_host_call(invocation, named));
    // The owner is taken from the call first, because the lookup below moves the manager and
    // caller out of it.
    HostOwner owner = host_owner_of(invocation, call);
    auto lookup = plugins::lookup_plugin_mcp_grant(invocation.runtime().blocking, std::move(call.manager),
                                                   std::move(call.caller));
    ZUVO_CO_ASSIGN_OR_RETURN(const bool mcp, co_await std::move(lookup));
    if (!mcp) {
        co_return std::unexpected(std::string("MCP servers are not declared"));
    }
    co_return owner;
}

}  // namespace

boost::asio::awaitable<std::expected<records::McpServeGrant, std::string>> host_mcp_start_server(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<HostMcpServers> servers, NamedPlugin named,
    platform::shell::EventChannel on_event, bool shared_session) {
    // Read before the first suspension and handed to both admits and add, so the start is judged
    // by the generation it began under, even if that changes while the grant is looked up.
    const std::uint64_t generation = servers->page_generation();
    auto granted = require_mcp_grant(invocation, named);
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, co_await std::move(granted));
    ZUVO_CO_RETURN_IF_ERROR(servers->admits(generation));
    auto listener = platform::net::LoopbackListener::open(invocation.runtime().tasks);
    if (!listener) {
        co_return std::unexpected(std::string(could_not_start_text));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(auto token, random_secret_text());
    ZUVO_CO_ASSIGN_OR_RETURN(auto session_id, random_secret_text());
    // The token is copied because the grant returns it as well. The session id is moved: the grant
    // leaves it out, and a client learns it from the mcp-session-id header of an answer.
    auto endpoint = std::make_shared<McpEndpoint>(listener->address(), token, std::move(session_id),
                                                  std::move(on_event), shared_session);
    // The server task needs the handle to remove itself at its end, so registration comes before
    // the spawn. If add fails, no task is running yet.
    ZUVO_CO_ASSIGN_OR_RETURN(const std::uint64_t handle,
                             servers->add(std::move(owner), endpoint, generation));
    std::string url = "http://" + listener->address() + "/mcp";
    host_mcp_serve(invocation.runtime().tasks, std::move(servers), handle, std::move(endpoint),
                   std::move(*listener), host_mcp_clock());
    co_return records::McpServeGrant{handle, std::move(url), std::move(token)};
}

std::expected<void, std::string> host_mcp_send_reply(const HostMcpServers& servers, const HostOwner& owner,
                                                     std::uint64_t handle, std::uint64_t request,
                                                     std::optional<std::string> body) {
    // Checked before the request is taken, so a reply that is too large leaves the request waiting
    // and the page can still send a smaller one.
    if (body && body->size() > mcp_reply_limit) {
        return std::unexpected(std::string("Reply is too large"));
    }
    ZUVO_ASSIGN_OR_RETURN(auto endpoint, servers.find(handle, owner));
    // Taking the request removes it from the waiting ones, so a second reply to the same number
    // finds no slot. An empty body is a valid reply, which the HTTP side turns into 202.
    const auto slot = endpoint->take_request(request);
    if (slot == nullptr || !slot->answer(std::move(body))) {
        return std::unexpected(std::string(request_not_waiting_text));
    }
    return {};
}

boost::asio::awaitable<dispatch::CommandResult> plugin_host_mcp_serve(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto servers, invocation.state<HostMcpServers>("servers"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto named, read_named_plugin(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto channel, invocation.channel("onEvent"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto shared, invocation.optional_argument<bool>("sharedSession"));
    // Without the argument the endpoint is unshared: an initialize that comes while a session is
    // opening or open closes it.
    auto start = host_mcp_start_server(invocation, std::move(servers), std::move(named), std::move(channel),
                                       shared.value_or(false));
    ZUVO_CO_ASSIGN_OR_RETURN(auto grant, co_await std::move(start));
    co_return dispatch::written_result(records::encode_mcp_serve_grant(grant));
}

dispatch::CommandResult plugin_host_mcp_reply(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto servers, invocation.state<HostMcpServers>("servers"));
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_ASSIGN_OR_RETURN(auto handle, invocation.argument<std::uint64_t>("handle"));
    ZUVO_ASSIGN_OR_RETURN(auto request, invocation.argument<std::uint64_t>("request"));
    ZUVO_ASSIGN_OR_RETURN(auto body, invocation.optional_argument<std::string>("body"));
    const auto owner = calling_owner(invocation, id);
    if (!owner) {
        return std::unexpected(std::string(no_such_mcp_server_text));
    }
    ZUVO_RETURN_IF_ERROR(host_mcp_send_reply(*servers, *owner, handle, request, std::move(body)));
    return nlohmann::json(nullptr);
}

dispatch::CommandResult plugin_host_mcp_close(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto servers, invocation.state<HostMcpServers>("servers"));
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_ASSIGN_OR_RETURN(auto handle, invocation.argument<std::uint64_t>("handle"));
    const auto owner = calling_owner(invocation, id);
    if (!owner) {
        return std::unexpected(std::string(no_such_mcp_server_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto endpoint, servers->find(handle, *owner));
    // This just raises the signal. The server task then removes the handle, releases waiting
    // requests and sends the closed event, so these may happen after this command has returned.
    endpoint->cancel.cancel();
    return nlohmann::json(nullptr);
}

}  // namespace zuvo::app::plugin_host
