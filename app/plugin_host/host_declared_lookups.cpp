#include "app/plugin_host/host_declared_lookups.hpp"

#include <algorithm>
#include <vector>

#include "core/expected_macros.hpp"

namespace zuvo::app::plugin_host {
namespace {

using plugin_manager::records::HostCommand;
using plugin_manager::records::HostProcess;

// The grants at the caller's revision, then the first entry of the list whose id is `id`; manifest
// order decides between entries that share an id.
template <class Entry>
boost::asio::awaitable<std::expected<Entry, std::string>> first_declared(
    boost::asio::any_io_executor blocking, HostCall call, std::string id,
    std::vector<Entry> plugin_manager::records::HostGrants::*list, std::string_view not_declared) {
    // Named: g++ 12 mishandles the lifetime of temporaries inside a co_await expression.
    auto lookup = plugins::lookup_plugin_host_grants(std::move(blocking), std::move(call.manager),
                                                     std::move(call.caller));
    ZUVO_CO_ASSIGN_OR_RETURN(auto grants, co_await std::move(lookup));
    auto& entries = grants.*list;
    const auto found = std::ranges::find(entries, id, &Entry::id);
    if (found == entries.end()) {
        co_return std::unexpected(std::string(not_declared));
    }
    co_return std::move(*found);
}

}  // namespace

boost::asio::awaitable<std::expected<HostCommand, std::string>> host_command_lookup(
    boost::asio::any_io_executor blocking, HostCall call, std::string command_id) {
    return first_declared(std::move(blocking), std::move(call), std::move(command_id),
                          &plugin_manager::records::HostGrants::commands, command_not_declared_text);
}

boost::asio::awaitable<std::expected<HostProcess, std::string>> host_process_lookup(
    boost::asio::any_io_executor blocking, HostCall call, std::string process_id) {
    return first_declared(std::move(blocking), std::move(call), std::move(process_id),
                          &plugin_manager::records::HostGrants::processes, process_not_declared_text);
}

}  // namespace zuvo::app::plugin_host
