#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/plugin_host/host_call.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "plugin-manager/records/host_grants.hpp"

// A plugin's short host command: the declared program, an optional text on its standard input,
// its standard output as the answer. Every failure is one answer, none.
namespace zuvo::app::plugin_host {

inline constexpr std::chrono::seconds host_command_time_limit{5};
inline constexpr std::uint64_t host_command_input_limit = 65536;
inline constexpr std::uint64_t host_command_output_limit = 1048576;
inline constexpr std::uint64_t host_command_default_output_bytes = 4096;

struct HostCommandCall {
    HostCall call;
    std::string command_id;
    std::optional<std::string> input;
};

// Looks the command up, runs it in a job of its own with the inherited environment less the
// application's variables, and answers its output: within 5 seconds of the start (lookup
// included), and 5 seconds of the child's, exit 0, output within its limit and strict UTF-8.
// Anything else answers none, and nothing the command started is left running.
boost::asio::awaitable<std::optional<std::string>> run_host_command(boost::asio::any_io_executor blocking,
                                                                    HostCommandCall request,
                                                                    platform::Environment inherited,
                                                                    platform::Clock& clock);

// The part after the lookup: the declared command's limits checked again, its run and its answer.
boost::asio::awaitable<std::optional<std::string>> run_declared_host_command(
    const plugin_manager::records::HostCommand& command, std::optional<std::string> input,
    platform::Environment inherited, platform::Clock& clock);

}  // namespace zuvo::app::plugin_host
