#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/plugin_host/host_mcp_start.hpp"
#include "core/expected_macros.hpp"
#include "core/json/parse.hpp"

// Included by the test host alone.
namespace zuvo::app::test_host {
namespace mcp_page_stand_in {

using platform::shell::PageConnection;

// The answer the script gives a forwarded body: none when it leaves the request waiting; inside
// it, none for an answer without a body.
inline std::optional<std::optional<std::string>> scripted_answer(const nlohmann::json& script,
                                                                 std::string_view body) {
    const auto message = json::parse(body);
    if (!message || !message->is_object() || !message->contains("method") ||
        !(*message)["method"].is_string()) {
        return std::nullopt;
    }
    const auto step = script.find((*message)["method"].get<std::string>());
    if (step == script.end() || !step->is_object()) {
        return std::nullopt;
    }
    if (step->contains("noBody")) {
        return std::optional<std::string>();
    }
    if (step->contains("body")) {
        return std::optional<std::string>((*step)["body"].get<std::string>());
    }
    nlohmann::json reply = {{"jsonrpc", "2.0"}, {"id", message->value("id", nlohmann::json())}};
    for (const char* key : {"result", "error"}) {
        if (step->contains(key)) {
            reply[key] = (*step)[key];
        }
    }
    return std::optional<std::string>(reply.dump());
}

// The page's side of the endpoint's channel: it passes every event on to the real page and
// answers messages as the script says.
class ScriptedMcpPage final : public PageConnection {
public:
    ScriptedMcpPage(std::shared_ptr<PageConnection> page,
                    std::shared_ptr<plugin_host::HostMcpServers> servers, plugin_host::HostOwner owner,
                    nlohmann::json script)
        : m_page(std::move(page)),
          m_servers(std::move(servers)),
          m_owner(std::move(owner)),
          m_script(std::move(script)) {}

    void answer(platform::shell::CallbackId callback, std::optional<platform::shell::CallbackId> error,
                platform::shell::AnswerKind kind, json::WrittenJson value) override {
        m_page->answer(callback, error, kind, std::move(value));
    }

    void send_channel_event(platform::shell::ChannelId channel, json::WrittenJson event) override {
        const auto parsed = json::parse(event.text);
        m_page->send_channel_event(channel, std::move(event));
        if (!parsed || !parsed->is_object() || parsed->value("type", "") != "message") {
            return;
        }
        auto answer = scripted_answer(m_script, (*parsed)["body"].get<std::string>());
        if (answer) {
            (void)plugin_host::host_mcp_send_reply(*m_servers, m_owner, m_handle.load(),
                                                   (*parsed)["request"].get<std::uint64_t>(),
                                                   std::move(*answer));
        }
    }

    [[nodiscard]] platform::shell::ChannelBacklog channel_backlog() const override {
        return m_page->channel_backlog();
    }

    void set_handle(std::uint64_t handle) { m_handle.store(handle); }

private:
    std::shared_ptr<PageConnection> m_page;
    std::shared_ptr<plugin_host::HostMcpServers> m_servers;
    plugin_host::HostOwner m_owner;
    nlohmann::json m_script;
    std::atomic<std::uint64_t> m_handle{0};
};

}  // namespace mcp_page_stand_in

// `plugin_host_test_mcp_page`: serves an MCP endpoint for the plugin `id` at `revision` (optionally
// `sharedSession`) as its page would, and answers every forwarded message by its JSON-RPC
// `method` as `script` says: {"result": R} or {"error": E} answers a JSON-RPC reply with the
// request's id, {"body": T} answers T as it is, {"noBody": true} answers without a body; a
// method the script does not name is left waiting (for plugin_host_mcp_reply). Every event
// also reaches `onEvent`. Answers the grant.
inline boost::asio::awaitable<dispatch::CommandResult> test_mcp_page(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto servers, invocation.state<plugin_host::HostMcpServers>("servers"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto named, plugin_host::read_named_plugin(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto channel, invocation.channel("onEvent"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto shared, invocation.optional_argument<bool>("sharedSession"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto script, invocation.argument<nlohmann::json>("script"));
    // The owner the endpoint gets once the caller is verified; an unverified one is refused below.
    auto owner = plugin_host::calling_owner(invocation, named.id).value_or(plugin_host::HostOwner{});
    auto page = std::make_shared<mcp_page_stand_in::ScriptedMcpPage>(invocation.call().page, servers,
                                                                     std::move(owner), std::move(script));
    auto start = plugin_host::host_mcp_start_server(invocation, servers, std::move(named),
                                                    platform::shell::EventChannel(page, channel.id()),
                                                    shared.value_or(false));
    ZUVO_CO_ASSIGN_OR_RETURN(auto grant, co_await std::move(start));
    page->set_handle(grant.handle);
    co_return dispatch::written_result(records::encode_mcp_serve_grant(grant));
}

}  // namespace zuvo::app::test_host
