/*
 * Answers the commands with which a page runs a plugin's declared command, reads files, resolves
 * folders and sends requests or uploads. Each handler reads the plugin's name and its arguments
 * first, ties the call to its caller through form_host_call, then awaits the host service. The
 * file commands settle the grant before their work starts, while request and upload hand the grant
 * lookup on inside a HostExchange. A failed command run answers null; the other handlers return
 * the error's text.
 */
#include "app/plugin_host/plugin_host_commands.hpp"

#include "app/plugin_host/host_command.hpp"
#include "app/plugin_host/host_files.hpp"
#include "app/plugin_host/host_request.hpp"
#include "app/plugin_host/host_upload.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::plugin_host {
namespace {

// The static gives one clock for the whole process, so the pointer put into a HostExchange stays
// valid after the handler has returned.
platform::Clock& host_service_clock() {
    static platform::SteadyClock clock;
    return clock;
}

// The files grant of the caller; the lookup's own texts, the failed worker's and the caller's
// refusal reach the page unchanged.
boost::asio::awaitable<std::expected<void, std::string>> require_files_grant(
    const dispatch::CommandInvocation& invocation, const NamedPlugin& named) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto call, form_host_call(invocation, named));
    auto lookup = plugins::lookup_plugin_files_grant(invocation.runtime().blocking, std::move(call.manager),
                                                     std::move(call.caller));
    ZUVO_CO_ASSIGN_OR_RETURN(const bool files, co_await std::move(lookup));
    // A lookup that failed has already returned its own text; this is the lookup that succeeded
    // and found no files grant.
    if (!files) {
        co_return std::unexpected(std::string(files_not_declared_text));
    }
    co_return std::expected<void, std::string>();
}

// The text is taken by value so that the coroutine's frame owns it, however long the task waits to
// run.
platform::Task<std::expected<plugin_manager::records::HostGrants, std::string>> refused_lookup(
    std::string text) {
    co_return std::unexpected(std::move(text));
}

// The grants of the calling plugin; a caller the frame does not vouch for fails like a lookup.
HostExchange host_exchange(const dispatch::CommandInvocation& invocation, const NamedPlugin& named) {
    HostGrantsLookup lookup;
    if (auto call = form_host_call(invocation, named)) {
        // The captures are copies, so the lookup needs nothing from the invocation later, and they
        // are passed on without being moved from, so it can run more than once.
        lookup = [blocking = invocation.runtime().blocking, call = std::move(*call)] {
            return plugins::lookup_plugin_host_grants(blocking, call.manager, call.caller);
        };
    } else {
        // The refusal is not returned here but becomes a lookup that fails, so it surfaces when
        // the exchange's lookup is awaited.
        lookup = [text = std::move(call.error())] { return refused_lookup(text); };
    }
    return HostExchange{std::move(lookup), relay::additional_relay_authority_pem(), &host_service_clock()};
}

dispatch::CommandResult host_http_answer(std::expected<records::HostResponse, std::string> answer) {
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return json::WrittenJson(records::encode_host_http_result(*answer));
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> plugin_host_run_command(
    dispatch::CommandInvocation invocation) {
    // Arguments that cannot be read return an error text from these three lines; null is the
    // answer only for what fails after them.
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
    // A command that printed nothing answers an empty string, which the page can tell from the
    // null of a failure.
    co_return nlohmann::json(std::move(*output));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_host_read_file(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto named, read_named_plugin(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto path, invocation.argument<std::string>("path"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto cwd, invocation.optional_argument<std::string>("cwd"));
    auto granted = require_files_grant(invocation, named);
    // Returning here keeps the file service from being called at all for a plugin without the
    // grant.
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(granted));
    auto read = host_files_read(invocation.runtime().blocking, host_file_limits(), std::move(path),
                                std::move(cwd), host_service_clock());
    ZUVO_CO_ASSIGN_OR_RETURN(auto bytes, co_await std::move(read));
    co_return dispatch::CommandAnswer::bytes(std::move(bytes));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_host_resolve_directory(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto named, read_named_plugin(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto path, invocation.argument<std::string>("path"));
    auto granted = require_files_grant(invocation, named);
    // As in plugin_host_read_file, the grant is settled before the path is resolved.
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(granted));
    auto resolve = host_files_resolve(invocation.runtime().blocking, host_file_limits(), std::move(path));
    ZUVO_CO_ASSIGN_OR_RETURN(auto folder, co_await std::move(resolve));
    co_return nlohmann::json(std::move(folder));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_host_request(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto named, read_named_plugin(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto request, invocation.argument<records::HostRequest>("request"));
    // No grant is checked at this point; a refused caller also passes through here, as an exchange
    // whose lookup fails.
    auto run = plugin_host_request_run(host_exchange(invocation, named), std::move(request));
    co_return host_http_answer(co_await std::move(run));
}

boost::asio::awaitable<dispatch::CommandResult> plugin_host_upload(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto named, read_named_plugin(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto upload, invocation.argument<records::HostUpload>("upload"));
    // The environment reader is passed as a function, not as values read now, and the buffers by
    // address, so they must outlive the upload.
    HostUploadParts parts{host_exchange(invocation, named),
                          invocation.runtime().blocking,
                          platform::environment_variable,
                          &host_upload_buffers(),
                          {}};
    auto run = plugin_host_upload_run(std::move(parts), std::move(upload));
    co_return host_http_answer(co_await std::move(run));
}

}  // namespace zuvo::app::plugin_host
