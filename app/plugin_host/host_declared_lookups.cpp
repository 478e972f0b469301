#include "app/plugin_host/host_declared_lookups.hpp"

#include <algorithm>
#include <vector>

#include "core/expected_macros.hpp"

namespace zuvo::app::plugin_host {
namespace {

using plugin_manager::records::HostCommand;
using plugin_manager::records::HostProcess;

// Manifest order decides between entries that share an id.
template <class Entry>
std::expected<Entry, std::string> first_declared(std::vector<Entry>& entries, std::string_view id,
                                                 std::string_view not_declared) {
    const auto found = std::ranges::find(entries, id, &Entry::id);
    if (found == entries.end()) {
        return std::unexpected(std::string(not_declared));
    }
    return std::move(*found);
}

}  // namespace

boost::asio::awaitable<std::expected<HostCommand, std::string>> host_command_lookup(
    boost::asio::any_io_executor blocking, HostCall call, std::string command_id) {
    // Named: g++ 12 mishandles the lifetime of temporaries inside a co_await expression.
    auto lookup = plugins::lookup_plugin_host_grants(std::move(blocking), std::move(call.manager),
                                                     std::move(call.caller));
    ZUVO_CO_ASSIGN_OR_RETURN(auto grants, co_await std::move(lookup));
    co_return first_declared(grants.commands, command_id, command_not_declared_text);
}

boost::asio::awaitable<std::expected<HostProcess, std::string>> host_process_lookup(
    boost::asio::any_io_executor blocking, HostCall call, std::string process_id) {
    auto lookup = plugins::lookup_plugin_host_grants(std::move(blocking), std::move(call.manager),
                                                     std::move(call.caller));
    ZUVO_CO_ASSIGN_OR_RETURN(auto grants, co_await std::move(lookup));
    co_return first_declared(grants.processes, process_id, process_not_declared_text);
}

}  // namespace zuvo::app::plugin_host
