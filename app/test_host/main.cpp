// The headless application with a few commands of its own, so that tests can drive timing and
// event channels through the real shell and dispatcher as a child process. Not part of Zuvo.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/account_host.hpp"
#include "app/assembly/command_catalog.hpp"
#include "app/assembly/headless_application.hpp"
#include "app/assembly/managed_state_table.hpp"
#include "app/context/application_context.hpp"
#include "app/google/google_host.hpp"
#include "app/records/plugin_host_results.hpp"
#include "app/relay/relay_http_client.hpp"
#include "app/startup/agent_storage.hpp"
#include "app/startup/fatal_start_error.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/setup_step.hpp"
#include "audio-client/huddle_tls_config.hpp"
#include "platform/environment.hpp"
#include "platform/shell/headless/headless_shell.hpp"

namespace {

using zuvo::app::dispatch::CommandInvocation;
using zuvo::app::dispatch::CommandResult;
using zuvo::app::dispatch::DispatcherCommand;
using zuvo::app::dispatch::Execution;

boost::asio::awaitable<void> pause(std::uint64_t milliseconds) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(std::chrono::milliseconds(milliseconds));
    co_await timer.async_wait(boost::asio::use_awaitable);
}

// Answers its `value` after `milliseconds`.
boost::asio::awaitable<CommandResult> test_answer_later(CommandInvocation invocation) {
    auto milliseconds = invocation.argument<std::uint64_t>("milliseconds");
    if (!milliseconds) {
        co_return std::unexpected(milliseconds.error());
    }
    auto value = invocation.argument<nlohmann::json>("value");
    if (!value) {
        co_return std::unexpected(value.error());
    }
    co_await pause(*milliseconds);
    co_return *value;
}

CommandResult test_answer_now(CommandInvocation& invocation) {
    return invocation.argument<nlohmann::json>("value");
}

// Sends `count` events through `onEvent`, a little apart, then answers the count.
boost::asio::awaitable<CommandResult> test_stream_events(CommandInvocation invocation) {
    auto channel = invocation.channel("onEvent");
    if (!channel) {
        co_return std::unexpected(channel.error());
    }
    auto count = invocation.argument<std::uint64_t>("count");
    if (!count) {
        co_return std::unexpected(count.error());
    }
    for (std::uint64_t index = 0; index < *count; ++index) {
        channel->send(nlohmann::json{{"index", index}});
        co_await pause(5);
    }
    co_return *count;
}

// A started process's messages through `onEvent`, as the process host sends them: `data` as its
// standard output, then as its standard error, then its end with `code` (none when absent).
// Stands in for `plugin_host_process_spawn`, whose host is not built yet.
CommandResult test_process_output(CommandInvocation& invocation) {
    auto channel = invocation.channel("onEvent");
    if (!channel) {
        return std::unexpected(channel.error());
    }
    auto data = invocation.argument<std::string>("data");
    if (!data) {
        return std::unexpected(data.error());
    }
    auto code = invocation.optional_argument<std::int32_t>("code");
    if (!code) {
        return std::unexpected(code.error());
    }
    namespace records = zuvo::app::records;
    for (const records::ProcessEvent& event : {records::ProcessEvent(records::ProcessOutput{*data}),
                                               records::ProcessEvent(records::ProcessErrorOutput{*data}),
                                               records::ProcessEvent(records::ProcessExit{*code})}) {
        channel->send(zuvo::json::WrittenJson(records::encode_process_event(event)));
    }
    return nlohmann::json(nullptr);
}

// Fires the main page's load, as a reload of the interface would.
CommandResult test_main_page_load(CommandInvocation& invocation) {
    auto events = invocation.state<zuvo::app::startup::RunEvents>("events");
    if (!events) {
        return std::unexpected(events.error());
    }
    (*events)->on_page_load("main", zuvo::app::startup::PageLoadEvent::Started);
    return nlohmann::json(nullptr);
}

// The headless shell's record of a window: {"title","page","visible","width","height",
// "minimumWidth","minimumHeight","centred","focused"}, or null when there is none.
CommandResult test_window_record(CommandInvocation& invocation) {
    auto label = invocation.argument<std::string>("label");
    if (!label) {
        return std::unexpected(label.error());
    }
    auto* shell = dynamic_cast<zuvo::platform::shell::headless::HeadlessShell*>(&invocation.shell());
    const auto record = shell != nullptr ? shell->window_record(*label) : std::nullopt;
    if (!record) {
        return nlohmann::json(nullptr);
    }
    return nlohmann::json{{"title", record->request.title},
                          {"page", record->request.page},
                          {"visible", record->visible},
                          {"width", record->inner_size.width},
                          {"height", record->inner_size.height},
                          {"minimumWidth", record->minimum_inner_size.width},
                          {"minimumHeight", record->minimum_inner_size.height},
                          {"centred", record->request.centred},
                          {"focused", record->focused}};
}

// The person pressing a window's close button.
CommandResult test_request_window_close(CommandInvocation& invocation) {
    auto label = invocation.argument<std::string>("label");
    if (!label) {
        return std::unexpected(label.error());
    }
    auto* shell = dynamic_cast<zuvo::platform::shell::headless::HeadlessShell*>(&invocation.shell());
    if (shell == nullptr) {
        return std::unexpected(std::string("not the headless shell"));
    }
    if (auto closed = shell->request_window_close(*label); !closed) {
        return std::unexpected(closed.error());
    }
    return nlohmann::json(nullptr);
}

const std::vector<DispatcherCommand>& command_table() {
    static const std::vector<DispatcherCommand> table = [] {
        std::vector<DispatcherCommand> commands(zuvo::app::assembly::dispatcher_commands().begin(),
                                                zuvo::app::assembly::dispatcher_commands().end());
        commands.push_back({"test_answer_later", Execution::Asynchronous, nullptr, &test_answer_later});
        commands.push_back({"test_answer_now", Execution::Synchronous, &test_answer_now});
        commands.push_back({"test_main_page_load", Execution::Synchronous, &test_main_page_load});
        commands.push_back({"test_process_output", Execution::Synchronous, &test_process_output});
        commands.push_back({"test_request_window_close", Execution::Synchronous, &test_request_window_close});
        commands.push_back({"test_stream_events", Execution::Asynchronous, nullptr, &test_stream_events});
        commands.push_back({"test_window_record", Execution::Synchronous, &test_window_record});
        std::ranges::sort(commands, {}, &DispatcherCommand::name);
        return commands;
    }();
    return table;
}

// The account service played by a loopback stand-in: its origin and the PEM text of the
// authority behind its certificate, in place of the build setting.
zuvo::app::assembly::StateOverrides account_stand_in(std::string origin, std::string authority_pem) {
    zuvo::app::assembly::StateOverrides overrides;
    overrides.emplace("AccountHost", [origin = std::move(origin), authority_pem = std::move(authority_pem)](
                                         zuvo::app::dispatch::ManagedStates& states) {
        namespace account = zuvo::app::account;
        auto host = account::new_account_host(
            account::AccountHostSettings{origin, authority_pem},
            std::make_shared<account::AccountSessionStore>(account::make_account_session_store()));
        if (!host) {
            zuvo::app::startup::fatal_start_error(host.error(), {});
        }
        states.manage(std::make_shared<account::AccountHost>(std::move(*host)));
    });
    return overrides;
}

// Google played by a loopback stand-in: its authority, the connections of Google's hosts to it
// and a client of its own, in place of the build's, over the desktop's credential store.
void add_google_stand_in(zuvo::app::assembly::StateOverrides& overrides, std::string authority_pem,
                         std::string connect_to, std::filesystem::path state_root) {
    overrides.emplace(
        "GoogleHost", [authority_pem = std::move(authority_pem), connect_to = std::move(connect_to),
                       state_root = std::move(state_root)](zuvo::app::dispatch::ManagedStates& states) {
            namespace google = zuvo::app::google;
            google::GoogleHostParts parts = google::built_in_google_host_parts();
            parts.client = google::google_client_settings("stand-in-client.apps.googleusercontent.com",
                                                          "stand-in-secret");
            parts.http_options.additional_certificate_authority_pem = authority_pem;
            for (std::size_t start = 0; start < connect_to.size();) {
                const std::size_t end = std::min(connect_to.find(',', start), connect_to.size());
                parts.http_options.connect_to.push_back(connect_to.substr(start, end - start));
                start = end + 1;
            }
            auto host = google::new_google_host(std::move(parts), state_root);
            if (!host) {
                zuvo::app::startup::fatal_start_error(host.error(), {});
            }
            states.manage(std::move(*host));
        });
}

}  // namespace

// Usage: zuvo_ipc_test_host [grace-milliseconds [accounts-origin accounts-authority-pem]]
// ZUVO_TEST_RELAY_AUTHORITY, when set, is a PEM certificate authority that relay requests trust
// beside the system's, for its HTTP and its huddle audio connections, so that the program can
// reach the loopback test relay. ZUVO_TEST_GOOGLE_AUTHORITY and ZUVO_TEST_GOOGLE_CONNECT_TO (entries
// "host:443:127.0.0.1:port" joined by ",") send Google's hosts to a loopback stand-in.
int main(int argc, char** argv) {
    if (auto authority = zuvo::platform::environment_variable("ZUVO_TEST_RELAY_AUTHORITY")) {
        zuvo::audio_client::trust_additional_huddle_authority(*authority);
        zuvo::app::relay::trust_additional_relay_authority(std::move(*authority));
    }
    std::chrono::milliseconds grace = zuvo::app::assembly::headless_end_of_input_grace;
    if (argc > 1) {
        grace = std::chrono::milliseconds(std::stoul(argv[1]));
    }
    zuvo::app::assembly::StateOverrides overrides;
    if (argc > 3) {
        overrides = account_stand_in(argv[2], argv[3]);
    }
    zuvo::app::context::ApplicationContext context =
        zuvo::app::context::generate_app_context(zuvo::app::assembly::interface_command_names());
    for (std::string_view name :
         {"test_answer_later", "test_answer_now", "test_main_page_load", "test_process_output",
          "test_request_window_close", "test_stream_events", "test_window_record"}) {
        zuvo::app::context::AccessGrant grant;
        grant.webview_labels.emplace_back("main");
        context.access_table.allowed.emplace(std::string(name), std::vector{grant});
    }
    // The same folders as the program's, so that upload spools have their root.
    // ZUVO_TEST_RUNNING_IDENTIFIER runs the setup step as another build would (the packaged one,
    // say), with that build's folders.
    const std::string running_identifier =
        zuvo::platform::environment_variable("ZUVO_TEST_RUNNING_IDENTIFIER").value_or(context.identifier);
    const zuvo::app::startup::StartUpHandOver start_up{
        .instance = nullptr,
        .setup_folders = zuvo::app::startup::current_setup_folders(running_identifier),
        .local_data_folder = std::nullopt,
    };
    const auto google_authority = zuvo::platform::environment_variable("ZUVO_TEST_GOOGLE_AUTHORITY");
    const auto google_connect_to = zuvo::platform::environment_variable("ZUVO_TEST_GOOGLE_CONNECT_TO");
    if (google_authority && google_connect_to) {
        const auto folders = zuvo::app::startup::resolve_agent_storage_folders(
            running_identifier, start_up.setup_folders.application_data, start_up.setup_folders.roaming);
        if (!folders) {
            zuvo::app::startup::fatal_start_error(folders.error(), {});
        }
        add_google_stand_in(overrides, *google_authority, *google_connect_to,
                            folders->local_agent_storage / "state");
    }
    return zuvo::app::assembly::run_headless_application(std::cin, std::cout, context, command_table(), grace,
                                                         start_up, {}, std::move(overrides));
}
