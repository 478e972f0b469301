#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "app/plugin_host/host_call.hpp"
#include "plugin-manager/records/host_grants.hpp"

// The lookups of one declared entry of a plugin's grants, on the blocking pool like the others.
namespace zuvo::app::plugin_host {

inline constexpr std::string_view command_not_declared_text = "Command is not declared";
inline constexpr std::string_view process_not_declared_text = "Process is not declared";

// The first declared command whose id is `command_id` byte for byte, or "Command is not
// declared"; the resolution's and the failed worker's texts pass through.
boost::asio::awaitable<std::expected<plugin_manager::records::HostCommand, std::string>> host_command_lookup(
    boost::asio::any_io_executor blocking, HostCall call, std::string command_id);

// The same for a declared process, or "Process is not declared".
boost::asio::awaitable<std::expected<plugin_manager::records::HostProcess, std::string>> host_process_lookup(
    boost::asio::any_io_executor blocking, HostCall call, std::string process_id);

}  // namespace zuvo::app::plugin_host
