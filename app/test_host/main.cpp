// The headless application with a few commands of its own, so that tests can drive timing and
// event channels through the real shell and dispatcher as a child process. Not part of Zuvo.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/headless_application.hpp"
#include "app/assembly/managed_state_table.hpp"
#include "app/context/application_context.hpp"
#include "app/google/google_host.hpp"
#include "app/plugin_host/host_files.hpp"
#include "app/plugin_host/host_processes.hpp"
#include "app/plugins/plugin_manager_state.hpp"
#include "app/records/plugin_host_results.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay_admin/admin_network.hpp"
#include "app/startup/agent_storage.hpp"
#include "app/startup/fatal_start_error.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/setup_step.hpp"
#include "app/test_host/account_stand_in_override.hpp"
#include "app/test_host/git_authority_override.hpp"
#include "app/test_host/mcp_page_stand_in.hpp"
#include "app/test_host/pairing_authority_override.hpp"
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

// Opens a plugin frame for `id` at `revision`, as the interface's plugin view will when it serves
// the plugin's module, and answers the frame's capability: the test then plays that frame's
// bridge by passing it as a line's `frame`.
CommandResult test_open_plugin_frame(CommandInvocation& invocation) {
    auto state = invocation.state<zuvo::app::plugins::PluginManager>("manager");
    if (!state) {
        return std::unexpected(state.error());
    }
    auto id = invocation.argument<std::string>("id");
    if (!id) {
        return std::unexpected(id.error());
    }
    auto revision = invocation.argument<std::string>("revision");
    if (!revision) {
        return std::unexpected(revision.error());
    }
    auto capability = (*state)->frames->open(std::move(*id), std::move(*revision));
    if (!capability) {
        return std::unexpected(capability.error().message());
    }
    return nlohmann::json(std::move(*capability));
}

// Holds every free file read and folder permit while `hold` is true, as reads and resolutions
// still running would; false hands them back.
CommandResult test_hold_file_permits(CommandInvocation& invocation) {
    auto hold = invocation.argument<bool>("hold");
    if (!hold) {
        return std::unexpected(hold.error());
    }
    static std::vector<zuvo::platform::SemaphorePermit> held;
    held.clear();
    auto& limits = zuvo::app::plugin_host::host_file_limits();
    while (*hold) {
        auto permit = limits.reads.try_take();
        if (!permit) {
            permit = limits.folder_resolutions.try_take();
        }
        if (!permit) {
            break;
        }
        held.push_back(std::move(*permit));
    }
    return nlohmann::json(held.size());
}

// The person pressing a window's close button. The headless shell's main window is no window of
// its own, so for "main" only the request itself is raised, as the window's shell raises it.
CommandResult test_request_window_close(CommandInvocation& invocation) {
    auto label = invocation.argument<std::string>("label");
    if (!label) {
        return std::unexpected(label.error());
    }
    if (*label == "main") {
        auto events = invocation.state<zuvo::app::startup::RunEvents>("events");
        if (!events) {
            return std::unexpected(events.error());
        }
        (*events)->on_window_event("main", zuvo::app::startup::WindowEvent::CloseRequested);
        return nlohmann::json(nullptr);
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
        commands.push_back({"test_hold_file_permits", Execution::Synchronous, &test_hold_file_permits});
        commands.push_back({"test_main_page_load", Execution::Synchronous, &test_main_page_load});
        commands.push_back({"plugin_host_test_mcp_page", Execution::Asynchronous, nullptr,
                            &zuvo::app::test_host::test_mcp_page});
        commands.push_back({"test_open_plugin_frame", Execution::Synchronous, &test_open_plugin_frame});
        commands.push_back({"test_process_output", Execution::Synchronous, &test_process_output});
        commands.push_back({"test_request_window_close", Execution::Synchronous, &test_request_window_close});
        commands.push_back({"test_stream_events", Execution::Asynchronous, nullptr, &test_stream_events});
        commands.push_back({"test_window_record", Execution::Synchronous, &test_window_record});
        std::ranges::sort(commands, {}, &DispatcherCommand::name);
        return commands;
    }();
    return table;
}

// The staff API played by a loopback peer, from the options that start with "--admin-":
// "--admin-authority=PEM" trusts that authority beside the system's; "--admin-host=NAME=A[,B…]"
// answers these addresses for the name (other names resolve as the system does);
// "--admin-any-address" lets every address through; "--admin-total-ms=N" shortens the limit of
// the whole exchange. Nothing registered without any of them.
struct AdminStandIn {
    bool given = false;
    zuvo::app::relay_admin::AdminNetwork network = zuvo::app::relay_admin::program_admin_network();
    std::map<std::string, zuvo::app::relay_admin::SocketAddresses> hosts;
};

bool read_admin_option(std::string_view option, AdminStandIn& stand_in) {
    auto value_of = [option](std::string_view name) -> std::optional<std::string> {
        if (!option.starts_with(name)) {
            return std::nullopt;
        }
        return std::string(option.substr(name.size()));
    };
    if (option == "--admin-any-address") {
        stand_in.network.address_allowed = [](const boost::asio::ip::address&) { return true; };
    } else if (auto authority = value_of("--admin-authority=")) {
        stand_in.network.additional_certificate_authority_pem = std::move(*authority);
    } else if (auto total = value_of("--admin-total-ms=")) {
        stand_in.network.total_timeout = std::chrono::milliseconds(std::stoul(*total));
    } else if (auto host = value_of("--admin-host=")) {
        const auto equals = host->find('=');
        auto& addresses = stand_in.hosts[host->substr(0, equals)];
        std::string_view list = std::string_view(*host).substr(equals + 1);
        while (!list.empty()) {
            const auto comma = std::min(list.find(','), list.size());
            addresses.emplace_back(boost::asio::ip::make_address(std::string(list.substr(0, comma))), 0);
            list.remove_prefix(std::min(comma + 1, list.size()));
        }
    } else {
        return false;
    }
    stand_in.given = true;
    return true;
}

void register_admin_stand_in(AdminStandIn stand_in, zuvo::app::assembly::StateOverrides& overrides) {
    if (!stand_in.given) {
        return;
    }
    stand_in.network.resolver =
        [hosts = std::move(stand_in.hosts)](
            const std::string& host,
            std::uint16_t port) -> std::optional<zuvo::app::relay_admin::SocketAddresses> {
        const auto mapped = hosts.find(host);
        if (mapped == hosts.end()) {
            return zuvo::app::relay_admin::resolve_with_system(host, port);
        }
        auto addresses = mapped->second;
        for (auto& address : addresses) {
            address.port(port);
        }
        return addresses;
    };
    overrides.emplace("AdminNetwork",
                      [network = std::move(stand_in.network)](zuvo::app::dispatch::ManagedStates& states) {
                          states.manage(std::make_shared<zuvo::app::relay_admin::AdminNetwork>(network));
                      });
}

// "--save-dialog=PATH" answers every save dialog with that file, "--save-dialog-location" with a
// location that is no local file; without either, save dialogs are dismissed.
bool read_dialog_option(std::string_view option, zuvo::app::assembly::HeadlessDialogs& dialogs) {
    constexpr std::string_view path_option = "--save-dialog=";
    if (option.starts_with(path_option)) {
        dialogs.save_location =
            zuvo::platform::shell::SaveLocation{std::filesystem::path(option.substr(path_option.size()))};
        return true;
    }
    if (option == "--save-dialog-location") {
        dialogs.save_location = zuvo::platform::shell::SaveLocation{};
        return true;
    }
    return false;
}

// "--git-authority=FILE": project reads' git trusts the certificate authority in that PEM file
// beside the system's, so that it reaches the loopback git server.
bool read_git_authority_option(std::string_view option, zuvo::app::assembly::StateOverrides& overrides) {
    constexpr std::string_view name = "--git-authority=";
    if (!option.starts_with(name)) {
        return false;
    }
    zuvo::app::test_host::add_git_authority(overrides, std::filesystem::path(option.substr(name.size())));
    return true;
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

// ZUVO_TEST_RESOURCE_FOLDER in place of the program's folder for bundled programs and
// zuvo-agent-command, so that tests can put stubs there; empty for a run without one.
void add_resource_folder_stand_in(zuvo::app::assembly::StateOverrides& overrides) {
    auto folder = zuvo::platform::environment_variable("ZUVO_TEST_RESOURCE_FOLDER");
    if (!folder) {
        return;
    }
    overrides.emplace("HostProcesses",
                      [folder = std::move(*folder)](zuvo::app::dispatch::ManagedStates& states) {
                          states.manage(std::make_shared<zuvo::app::plugin_host::HostProcesses>(
                              [folder]() -> std::expected<std::filesystem::path, std::string> {
                                  if (folder.empty()) {
                                      return std::unexpected(std::string("no resource folder"));
                                  }
                                  return std::filesystem::path(folder);
                              }));
                      });
}

}  // namespace

// Usage: zuvo_ipc_test_host [--admin-…, --save-dialog… and --git-authority= options] [grace-milliseconds
// [accounts-origin accounts-authority-pem]]
// ZUVO_TEST_RELAY_AUTHORITY, when set, is a PEM certificate authority that relay requests trust
// beside the system's, for its HTTP and its huddle audio connections and for plugins' host
// requests and uploads, and that pairings trust beside the built-in roots, so that the program can
// reach the loopback test relay. ZUVO_TEST_GOOGLE_AUTHORITY and ZUVO_TEST_GOOGLE_CONNECT_TO (entries
// "host:443:127.0.0.1:port" joined by ",") send Google's hosts to a loopback stand-in.
int main(int argc, char** argv) {
    const auto relay_authority = zuvo::platform::environment_variable("ZUVO_TEST_RELAY_AUTHORITY");
    if (relay_authority) {
        zuvo::audio_client::trust_additional_huddle_authority(*relay_authority);
        zuvo::app::relay::trust_additional_relay_authority(*relay_authority);
    }
    AdminStandIn admin_stand_in;
    zuvo::app::assembly::HeadlessDialogs dialogs;
    zuvo::app::assembly::StateOverrides overrides;
    std::vector<std::string> positional;
    for (int index = 1; index < argc; ++index) {
        if (!read_admin_option(argv[index], admin_stand_in) && !read_dialog_option(argv[index], dialogs) &&
            !read_git_authority_option(argv[index], overrides)) {
            positional.emplace_back(argv[index]);
        }
    }
    std::chrono::milliseconds grace = zuvo::app::assembly::headless_end_of_input_grace;
    if (!positional.empty()) {
        grace = std::chrono::milliseconds(std::stoul(positional[0]));
    }
    if (positional.size() > 2) {
        overrides.merge(zuvo::app::test_host::account_stand_in(positional[1], positional[2]));
    }
    register_admin_stand_in(std::move(admin_stand_in), overrides);
    if (relay_authority) {
        zuvo::app::test_host::add_pairing_authority(overrides, *relay_authority);
    }
    add_resource_folder_stand_in(overrides);
    zuvo::app::context::ApplicationContext context =
        zuvo::app::context::generate_app_context(zuvo::app::assembly::interface_command_names());
    for (std::string_view name :
         {"test_answer_later", "test_answer_now", "test_hold_file_permits", "test_main_page_load",
          "plugin_host_test_mcp_page", "test_open_plugin_frame", "test_process_output",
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
                                                         start_up, {}, std::move(overrides),
                                                         std::move(dialogs));
}
