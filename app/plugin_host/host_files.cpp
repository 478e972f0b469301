/*
 * Reads files and resolves folders for plugins, with the blocking functions kept apart from the
 * coroutines that schedule them. Each coroutine takes a permit at once or refuses, then moves it
 * into the closure that does the work, so the permit's life follows the work and not the waiting
 * call. A resolution is simply awaited; a read runs detached and reports through a shared
 * `PendingRead`, which lets the caller leave at its deadline.
 */
#include "app/plugin_host/host_files.hpp"

#include <memory>
#include <system_error>

#include "app/plugins/plugin_operation.hpp"
#include "core/text/utf8.hpp"
#include "platform/cancellation.hpp"
#include "platform/environment.hpp"
#include "platform/no_follow.hpp"

namespace zuvo::app::plugin_host {
namespace {

// A message about the path as the plugin wrote it.
std::string path_text(std::string_view before, std::string_view path, std::string_view after) {
    std::string text(before);
    text += path;
    text += after;
    return text;
}

std::unexpected<std::string> not_a_file(std::string_view path) {
    return std::unexpected(path_text("", path, " is not a file"));
}

std::unexpected<std::string> larger_than_limit(std::string_view path) {
    return std::unexpected(path_text("", path, " is larger than 50 MB"));
}

// A missing file gets a fixed text; other errors carry the system's message.
std::unexpected<std::string> read_failure(std::string_view path, std::error_code error) {
    if (error == std::errc::no_such_file_or_directory) {
        return std::unexpected(path_text("", path, ": No such file"));
    }
    return std::unexpected(path_text("Could not read ", path, ": ") + error.message());
}

// "Cannot read " + path + " from " + folder; why the folder could not be used is not shown.
std::string format_read_from_failure(std::string_view path, std::string_view folder) {
    return path_text("Cannot read ", path, " from ") + std::string(folder);
}

// "~" counts only alone or before a separator: "~bob/a" is treated as a relative path and needs a
// `cwd`.
bool names_home_or_is_absolute(std::string_view path) {
    return path == "~" || path.starts_with("~/") || path.starts_with("~\\") ||
           std::filesystem::path(path).is_absolute();
}

std::expected<std::filesystem::path, std::string> full_read_path(
    std::string_view path, const std::optional<std::string>& cwd,
    const desktop::EnvironmentLookup& environment) {
    // `cwd` plays no part here, even when one was passed.
    if (names_home_or_is_absolute(path)) {
        return desktop::expand_tilde_from_environment(path, environment);
    }
    if (!cwd) {
        return std::unexpected(path_text("Cannot read ", path, " without a directory"));
    }
    // The folder may itself start with "~": `cwd` "~/work" with path "a.txt" gives work/a.txt
    // below the home folder.
    auto base = desktop::expand_tilde_from_environment(*cwd, environment);
    if (!base) {
        return std::unexpected(format_read_from_failure(path, *cwd));
    }
    return *base / std::filesystem::path(path);
}

// Hands the blocking work's outcome to whoever still waits for it.
struct PendingRead {
    // Empty until the work has ended; filled before `finished` is signalled.
    std::optional<std::expected<std::string, std::string>> outcome;
    // Used as a one-time "done" notice; cancelling it stops no work.
    platform::CancelSignal finished;
};

}  // namespace

HostFileLimits& host_file_limits() {
    // Created on the first call and shared by later ones, which is what makes the counts
    // application-wide.
    static HostFileLimits limits;
    return limits;
}

std::expected<std::string, std::string> host_read_file(std::string_view path,
                                                       const std::optional<std::string>& cwd,
                                                       const desktop::EnvironmentLookup& environment) {
    // System calls end a path at a NUL byte, so the file opened would differ from the one named.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return std::unexpected(path_text("Cannot read ", path, ""));
    }
    auto full = full_read_path(path, cwd, environment);
    if (!full) {
        return std::unexpected(std::move(full.error()));
    }
    std::error_code ignored;
    // Catches folders before the open, whose error for them varies by platform. A failed check
    // counts as "no folder" and leaves the open below to report the cause.
    if (std::filesystem::is_directory(*full, ignored)) {
        return not_a_file(path);
    }
    auto file = platform::open_for_reading_without_waiting(*full);
    if (!file) {
        return read_failure(path, file.error());
    }
    // Anything but a regular file (a FIFO, a device) could block a read or never end.
    auto facts = platform::file_facts(*file);
    if (!facts) {
        return read_failure(path, facts.error());
    }
    if (facts->kind != platform::PathKind::File) {
        return not_a_file(path);
    }
    // Refuses early, before any bytes are read; exactly 52428800 bytes still pass.
    if (facts->size > host_file_size_limit) {
        return larger_than_limit(path);
    }
    // The limit is given again because the file may grow after its size was taken.
    auto bytes = platform::read_to_end(*file, host_file_size_limit);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) {
            return larger_than_limit(path);
        }
        return read_failure(path, bytes.error());
    }
    return std::move(*bytes);
}

std::expected<std::string, std::string> resolve_user_path(std::string_view path,
                                                          const desktop::EnvironmentLookup& environment) {
    auto full = desktop::expand_tilde_from_environment(path, environment);
    if (!full) {
        return std::unexpected(std::move(full.error()));
    }
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(*full, error);
    if (error) {
        return std::unexpected(path_text("Could not create ", path, ": ") + error.message());
    }
    // Runs after the creation because `canonical` fails on a path that does not exist; it also
    // resolves symbolic links.
    const auto canonical = std::filesystem::canonical(*full, error);
    if (error) {
        return std::unexpected(path_text("Could not find ", path, ""));
    }
    std::string text = canonical.string();
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(path_text("", path, " is not a UTF-8 path"));
    }
    return text;
}

boost::asio::awaitable<std::expected<std::string, std::string>> host_files_read(
    boost::asio::any_io_executor blocking, HostFileLimits& limits, std::string path,
    std::optional<std::string> cwd, platform::Clock& clock) {
    // Taken before the work is queued, so time spent waiting for a free worker counts towards the
    // 60 seconds.
    const auto deadline = clock.now() + host_read_time_limit;
    auto permit = limits.reads.try_take();
    if (!permit) {
        co_return std::unexpected(std::string(too_many_file_operations_text));
    }
    // The read cannot be interrupted, so it runs on its own and this call only waits for its
    // end, which the deadline may cut short; the read keeps its permit until it is done.
    auto pending = std::make_shared<PendingRead>();
    // `path` is copied, since the timeout message below needs it; the permit moves in and is given
    // back when the closure is destroyed.
    auto read = [permit = std::move(*permit), path, cwd = std::move(cwd)]() {
        return host_read_file(path, cwd, platform::environment_variable);
    };
    // The lambda captures nothing and takes parameters instead: those live in the coroutine's
    // frame, while captures would die with the temporary lambda as the detached work goes on.
    boost::asio::co_spawn(
        co_await boost::asio::this_coro::executor,
        [](boost::asio::any_io_executor blocking, auto read,
           std::shared_ptr<PendingRead> pending) -> boost::asio::awaitable<void> {
            auto outcome = co_await plugins::run_plugin_operation(std::move(blocking), std::move(read));
            // Stored before the signal, so that a woken waiter finds it filled.
            pending->outcome = std::move(outcome);
            pending->finished.cancel();
        }(std::move(blocking), std::move(read), pending),
        boost::asio::detached);
    auto waited =
        co_await platform::run_until(pending->finished.wait(), platform::CancelSignal(), clock, deadline);
    // Only the wait ends here; the detached read runs on and its outcome is dropped.
    if (!waited) {
        co_return std::unexpected(path_text("Reading ", path, " took too long"));
    }
    // The wait succeeds only after `finished` was signalled, so the outcome is present.
    co_return std::move(*pending->outcome);
}

boost::asio::awaitable<std::expected<std::string, std::string>> host_files_resolve(
    boost::asio::any_io_executor blocking, HostFileLimits& limits, std::string path) {
    auto permit = limits.folder_resolutions.try_take();
    if (!permit) {
        co_return std::unexpected(std::string(too_many_file_operations_text));
    }
    // The permit travels with the work, so a fifth resolution is refused while four are queued or
    // running.
    auto resolve = [permit = std::move(*permit), path = std::move(path)]() {
        return resolve_user_path(path, platform::environment_variable);
    };
    co_return co_await plugins::run_plugin_operation(std::move(blocking), std::move(resolve));
}

}  // namespace zuvo::app::plugin_host
