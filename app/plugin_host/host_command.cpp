/*
 * Runs a declared command as a child process and reduces each failure to an empty optional.
 * `run_host_command` puts one deadline around lookup and run together; inside it the body finds
 * the declaration and passes it to `run_declared_host_command`, which checks limits, starts the
 * job, feeds the input and captures the output. The deadlines are taken from the clock passed in.
 */
#include "app/plugin_host/host_command.hpp"

#include "app/plugin_host/host_declared_lookups.hpp"
#include "core/agent_connection/child_environment.hpp"
#include "core/text/utf8.hpp"
#include "platform/cancellation.hpp"
#include "platform/process_capture.hpp"

namespace zuvo::app::plugin_host {
namespace {

using plugin_manager::records::HostCommand;

// Zero is out of range too, so a declared limit of 0 stops the command instead of meaning "no
// limit".
bool within(std::uint64_t value, std::uint64_t most) {
    return value >= 1 && value <= most;
}

// The limits again, whatever the manifest reader let through; input only where declared.
bool input_allowed(const HostCommand& command, const std::optional<std::string>& input) {
    // Checked even when the call brings no input: a command declaring 65537 input bytes does not
    // run at all.
    if (command.max_input_bytes && !within(*command.max_input_bytes, host_command_input_limit)) {
        return false;
    }
    // Sizes are in bytes: with a limit of 10, ten bytes pass and eleven do not. An empty text
    // still counts as input and needs a declared limit.
    return !input || (command.max_input_bytes && input->size() <= *command.max_input_bytes);
}

platform::ProcessCommand host_command_child(const HostCommand& command, bool has_input,
                                            platform::Environment inherited) {
    const auto path = inherited.find("PATH");
    // Copied before `inherited` is moved into the filter below, which leaves the iterator
    // unusable.
    const std::string search = path == inherited.end() ? std::string() : path->second;
    platform::ProcessCommand child;
    child.program = command.program;
    child.arguments = command.args;
    child.environment = agent_connection::without_app_variables(std::move(inherited));
    // Puts the inherited PATH back whatever the filter did to it; a missing or empty one leaves
    // the filter's result as it is.
    if (!search.empty()) {
        child.environment.insert_or_assign("PATH", search);
    }
    // Without input the child reads end of file at once; an empty text still gets a pipe.
    child.input = has_input ? platform::StandardStream::Pipe : platform::StandardStream::NullDevice;
    child.output = platform::StandardStream::Pipe;
    child.error = platform::StandardStream::NullDevice;
    return child;
}

boost::asio::awaitable<std::optional<std::string>> host_command_body(boost::asio::any_io_executor blocking,
                                                                     HostCommandCall request,
                                                                     platform::Environment inherited,
                                                                     platform::Clock& clock) {
    auto lookup =
        host_command_lookup(std::move(blocking), std::move(request.call), std::move(request.command_id));
    auto command = co_await std::move(lookup);
    if (!command) {
        co_return std::nullopt;
    }
    co_return co_await run_declared_host_command(*command, std::move(request.input), std::move(inherited),
                                                 clock);
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> run_declared_host_command(const HostCommand& command,
                                                                             std::optional<std::string> input,
                                                                             platform::Environment inherited,
                                                                             platform::Clock& clock) {
    if (!input_allowed(command, input)) {
        co_return std::nullopt;
    }
    // An undeclared limit becomes 4096. A declared one outside 1 to 1048576 ends the call; it is
    // not clamped.
    const std::uint64_t output_limit = command.max_output_bytes.value_or(host_command_default_output_bytes);
    if (!within(output_limit, host_command_output_limit)) {
        co_return std::nullopt;
    }
    // `input` is asked for its presence here because its text is moved away in the capture below.
    auto job =
        platform::ProcessJob::start(host_command_child(command, input.has_value(), std::move(inherited)));
    if (!job) {
        co_return std::nullopt;
    }
    // This deadline counts from after the start. Under `run_host_command` the outer one was taken
    // earlier and falls due first: a lookup of 2 seconds leaves the child about 3.
    const platform::CaptureLimits limits{.maximum_output_bytes = static_cast<std::size_t>(output_limit),
                                         .deadline = clock.now() + host_command_time_limit};
    auto captured = co_await platform::capture_process(*job, std::move(input).value_or(std::string()), limits,
                                                       platform::CancelSignal(), clock);
    // The order matters: status and output can be read only once the capture itself has succeeded.
    if (!captured || !captured->status.succeeded() || !text::is_valid_utf8(captured->output)) {
        co_return std::nullopt;
    }
    co_return std::move(captured->output);
}

boost::asio::awaitable<std::optional<std::string>> run_host_command(boost::asio::any_io_executor blocking,
                                                                    HostCommandCall request,
                                                                    platform::Environment inherited,
                                                                    platform::Clock& clock) {
    // Taken before the body exists, so that time spent in the lookup counts.
    const auto deadline = clock.now() + host_command_time_limit;
    auto body = host_command_body(std::move(blocking), std::move(request), std::move(inherited), clock);
    auto answered = co_await platform::run_until(std::move(body), platform::CancelSignal(), clock, deadline);
    // Two layers of result: the outer one is empty when the wait was cut short, the inner one when
    // the body itself answered none.
    if (!answered) {
        co_return std::nullopt;
    }
    co_return std::move(*answered);
}

}  // namespace zuvo::app::plugin_host
