/*
 * Answers the commands that start a plugin's declared process, write to its input and kill it.
 * Spawning reads the arguments, looks up the declaration, builds the command line, environment and
 * folder, has HostProcesses start and register the child, and leaves it to the tasks of
 * host_process_watch(), which report by events. The caller gets back a handle, and write and kill
 * must present it together with an id, from which the owner is worked out and compared. Failures
 * travel as texts, the first one ending the command.
 */
#include <filesystem>
#include <system_error>

#include "app/desktop/folder_text.hpp"
#include "app/plugin_host/host_agent_launch.hpp"
#include "app/plugin_host/host_declared_lookups.hpp"
#include "app/plugin_host/host_process_environment.hpp"
#include "app/plugin_host/host_process_run.hpp"
#include "app/plugin_host/plugin_host_commands.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::plugin_host {
namespace {

constexpr std::size_t caller_argument_limit = 256;
constexpr std::size_t write_limit = 1 << 20;

// Kept for the life of the program, since the detached tasks of host_process_watch() hold the
// clock by reference after the spawn command has returned.
platform::Clock& host_process_clock() {
    static platform::SteadyClock clock;
    return clock;
}

struct SpawnRequest {
    NamedPlugin named;
    std::string process_id;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<records::EnvironmentMap> env;
    platform::shell::EventChannel channel;
    std::optional<agent_connection::ProcessMcpConnection> mcp;
};

std::expected<SpawnRequest, std::string> read_spawn_request(const dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto named, read_named_plugin(invocation));
    ZUVO_ASSIGN_OR_RETURN(auto process_id, invocation.argument<std::string>("processId"));
    ZUVO_ASSIGN_OR_RETURN(auto args, invocation.argument<std::vector<std::string>>("args"));
    ZUVO_ASSIGN_OR_RETURN(auto cwd, invocation.optional_argument<std::string>("cwd"));
    ZUVO_ASSIGN_OR_RETURN(auto env, invocation.optional_argument<records::EnvironmentMap>("env"));
    ZUVO_ASSIGN_OR_RETURN(auto channel, invocation.channel("onEvent"));
    ZUVO_ASSIGN_OR_RETURN(auto mcp,
                          invocation.optional_argument<agent_connection::ProcessMcpConnection>("mcp"));
    return SpawnRequest{std::move(named), std::move(process_id), std::move(args), std::move(cwd),
                        std::move(env),   std::move(channel),    std::move(mcp)};
}

// The limit counts the caller's arguments alone, not the declared ones, and 256 still pass. A NUL
// is refused because the system takes arguments as NUL-terminated strings and would cut the rest
// off.
bool arguments_allowed(const std::vector<std::string>& args) {
    return args.size() <= caller_argument_limit &&
           std::ranges::none_of(
               args, [](const std::string& argument) { return argument.find('\0') != std::string::npos; });
}

std::expected<std::filesystem::path, std::string> prepare_folder(std::string_view text) {
    ZUVO_ASSIGN_OR_RETURN(auto folder,
                          desktop::expand_tilde_from_environment(text, platform::environment_variable));
    std::error_code error;
    // A folder that already exists is no error, though the return value is false then too, so
    // error is what gets tested.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(std::string("Could not create the process directory"));
    }
    return folder;
}

// The command to start for the declared process, in the order its failures are tested.
std::expected<platform::ProcessCommand, std::string> prepare_command(
    const SpawnRequest& request, const plugin_manager::records::HostProcess& declared,
    const HostProcesses& processes) {
    if (!arguments_allowed(request.args)) {
        return std::unexpected(std::string("Invalid process arguments"));
    }
    platform::Environment inherited = platform::current_environment();
    const auto path = inherited.find("PATH");
    // Copied before inherited is moved away below; without an inherited PATH the search path is
    // empty.
    std::string search = path == inherited.end() ? std::string() : path->second;
    ZUVO_ASSIGN_OR_RETURN(
        auto program, resolve_host_program(declared.program, declared.bundled, processes.resource_folder()));
    platform::ProcessCommand command;
    std::optional<std::string> connection;
    // With an MCP connection, agent_command_launch() works out the program and its arguments from
    // both lists, and yields a connection text that reaches the child through its environment.
    if (request.mcp) {
        ZUVO_ASSIGN_OR_RETURN(auto launch, agent_command_launch(program, declared.args, request.args,
                                                                *request.mcp, processes.resource_folder()));
        command.program = std::move(launch.program);
        command.arguments = std::move(launch.arguments);
        connection = std::move(launch.connection);
    } else {
        command.program = std::move(program);
        command.arguments = declared.args;
        // Declared arguments stay in front: a declared "serve" with the caller's "--port" and "0"
        // gives "serve --port 0".
        command.arguments.insert(command.arguments.end(), request.args.begin(), request.args.end());
    }
    ZUVO_ASSIGN_OR_RETURN(
        command.environment,
        host_process_environment(std::move(inherited), std::move(search), request.env, connection));
    // The last step here that can fail, so a request refused earlier in this function leaves no
    // new directory behind.
    if (request.cwd) {
        ZUVO_ASSIGN_OR_RETURN(command.working_folder, prepare_folder(*request.cwd));
    }
    // start() takes the input end for the registry and the watcher takes the other two, so all
    // three have to be pipes.
    command.input = platform::StandardStream::Pipe;
    command.output = platform::StandardStream::Pipe;
    command.error = platform::StandardStream::Pipe;
    return command;
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> plugin_host_process_spawn(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto processes, invocation.state<HostProcesses>("processes"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto request, read_spawn_request(invocation));
    // Read before the lookup suspends: if this gives 4 and the page reloads meanwhile, kill_all()
    // makes it 5 and start() refuses the process.
    const std::uint64_t generation = processes->page_generation();
    ZUVO_CO_ASSIGN_OR_RETURN(auto call, form_host_call(invocation, request.named));
    // Formed now, because call is moved into the lookup on the next line.
    HostOwner owner = host_owner_of(invocation, call);
    auto lookup = host_process_lookup(invocation.runtime().blocking, std::move(call), request.process_id);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto declared, co_await std::move(lookup));
    ZUVO_CO_ASSIGN_OR_RETURN(auto command, prepare_command(request, declared, *processes));
    ZUVO_CO_ASSIGN_OR_RETURN(auto started, processes->start(std::move(owner), declared.program, command,
                                                            generation, invocation.runtime().tasks));
    const std::uint64_t handle = started.handle;
    // Nothing between start() and here can fail, so the registered entry gets the waiter that will
    // remove it. The handle was copied out first because started is moved.
    host_process_watch(invocation.runtime().tasks, processes,
                       WatchedHostProcess{std::move(started), generation, std::move(request.channel)},
                       host_process_clock());
    co_return nlohmann::json(handle);
}

boost::asio::awaitable<dispatch::CommandResult> plugin_host_process_write(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto processes, invocation.state<HostProcesses>("processes"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto handle, invocation.argument<std::uint64_t>("handle"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto data, invocation.argument<std::string>("data"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto close, invocation.argument<bool>("close"));
    if (data.size() > write_limit) {
        co_return std::unexpected(std::string("Write is too large"));
    }
    const auto owner = calling_owner(invocation, id);
    if (!owner) {
        co_return std::unexpected(std::string(no_such_process_text));
    }
    // With close set, the registry gives up its reference, so later writes find the input closed
    // while this one can still send its data.
    ZUVO_CO_ASSIGN_OR_RETURN(auto input, processes->find_input(handle, *owner, close));
    if (!input) {
        co_return std::unexpected(std::string(process_input_closed_text));
    }
    auto turn = co_await input->turn.take();
    // Empty data with close set just closes the input.
    if (!data.empty()) {
        auto written = co_await input->pipe.write_all(data);
        if (!written) {
            co_return std::unexpected(std::string("The process is not reading its input"));
        }
    }
    co_return nlohmann::json(nullptr);
}

dispatch::CommandResult plugin_host_process_kill(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto processes, invocation.state<HostProcesses>("processes"));
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_ASSIGN_OR_RETURN(auto handle, invocation.argument<std::uint64_t>("handle"));
    const auto owner = calling_owner(invocation, id);
    if (!owner) {
        return std::unexpected(std::string(no_such_process_text));
    }
    // This only asks for the kill: the command is answered without waiting for the child to end,
    // which is left to its waiter.
    ZUVO_RETURN_IF_ERROR(processes->kill(handle, *owner));
    return nlohmann::json(nullptr);
}

}  // namespace zuvo::app::plugin_host
