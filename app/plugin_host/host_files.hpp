#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/desktop/folder_text.hpp"
#include "platform/clock.hpp"
#include "platform/counting_semaphore.hpp"

// A plugin's file reads and folder resolutions, for plugins that declare `files`. Every message
// names the path exactly as the plugin passed it.
namespace zuvo::app::plugin_host {

inline constexpr std::uint64_t host_file_size_limit = 52428800;
inline constexpr std::chrono::seconds host_read_time_limit{60};
inline constexpr std::size_t host_file_reads_at_once = 16;
inline constexpr std::size_t host_folder_resolutions_at_once = 4;
inline constexpr std::string_view files_not_declared_text = "Files are not declared";
inline constexpr std::string_view too_many_file_operations_text =
    "Too many file operations are under way; try again soon";

// The operations in flight, once for the whole application; taken without waiting, and held by
// the blocking work until it ends, also when its command stopped waiting for it.
struct HostFileLimits {
    platform::CountingSemaphore reads{host_file_reads_at_once};
    platform::CountingSemaphore folder_resolutions{host_folder_resolutions_at_once};
};
HostFileLimits& host_file_limits();

// Resolves `path` (with "~" from the environment, a relative one against `cwd`) and reads the
// regular file there, at most 50 MiB. Blocking.
std::expected<std::string, std::string> host_read_file(std::string_view path,
                                                       const std::optional<std::string>& cwd,
                                                       const desktop::EnvironmentLookup& environment);

// Expands `path`, creates the folder with its missing parents and answers its canonical path as
// text. Blocking.
std::expected<std::string, std::string> resolve_user_path(std::string_view path,
                                                          const desktop::EnvironmentLookup& environment);

// Takes a read permit and reads on the blocking pool, giving up after 60 seconds on `clock`
// ("Reading {path} took too long"); an abandoned read keeps its permit until it ends.
boost::asio::awaitable<std::expected<std::string, std::string>> host_files_read(
    boost::asio::any_io_executor blocking, HostFileLimits& limits, std::string path,
    std::optional<std::string> cwd, platform::Clock& clock);

// Takes a folder permit and resolves on the blocking pool, without a time limit.
boost::asio::awaitable<std::expected<std::string, std::string>> host_files_resolve(
    boost::asio::any_io_executor blocking, HostFileLimits& limits, std::string path);

}  // namespace zuvo::app::plugin_host
