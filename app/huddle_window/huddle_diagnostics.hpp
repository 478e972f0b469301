#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

// The huddle diagnostics log: the pages' reports on sound and video, one stamped line each, in a
// file that drops its older half before it would pass 512 KiB.
namespace zuvo::app::huddle_window {

inline constexpr std::string_view invalid_huddle_diagnostic_text = "Invalid Huddle diagnostic";
inline constexpr std::string_view huddle_diagnostics_unavailable_text = "Huddle diagnostics unavailable";
inline constexpr std::string_view huddle_diagnostics_file_name = "huddle-diagnostics.log";
inline constexpr std::size_t huddle_diagnostics_cap = 524'288;

// 1 to 160 characters, each an ASCII letter or digit, a space, "-", ".", "=" or "_".
bool is_huddle_diagnostic_event(std::string_view event);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC; a time before 1970 counts as 1970.
std::string diagnostic_time_stamp(std::chrono::system_clock::time_point time);

// Appends the line, first cutting the file to the lines that begin in its last `cap / 2` bytes
// when the append would pass `cap`; the cut file replaces the old one in one rename, so a crash
// meanwhile loses nothing. Fails with the file system's words.
std::expected<void, std::string> trim_diagnostics_log(const std::filesystem::path& file,
                                                      std::string_view line, std::size_t cap);

// Checks the event, then writes "<time> <window> <event>" to the log in `folder` (created when
// missing), serialised with every other write of the process.
std::expected<void, std::string> write_huddle_diagnostic(const std::filesystem::path& folder,
                                                         std::string_view window, std::string_view event,
                                                         std::chrono::system_clock::time_point now);

boost::asio::awaitable<dispatch::CommandResult> huddle_diagnostic(dispatch::CommandInvocation invocation);

}  // namespace zuvo::app::huddle_window
