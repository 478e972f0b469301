#include "app/small_commands/application_commands.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/dispatch/blocking_work.hpp"
#include "app/relay/folder_text.hpp"
#include "app/small_commands/repositories_folder.hpp"
#include "app/small_commands/system_time.hpp"

namespace zuvo::app::small_commands {
namespace {

namespace shell = platform::shell;

constexpr std::string_view default_folder_dialog_title = "Choose a folder";

// The blocking pool's answer wraps a result of its own, so that the two failure texts (the
// check's and the pool's) never fold into one another.
struct FolderCheck {
    std::expected<std::string, std::string> folder;
};

// The first of the path and its parents that is an existing folder.
std::optional<std::filesystem::path> existing_folder_at_or_above(std::filesystem::path path) {
    while (!path.empty()) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            return path;
        }
        std::filesystem::path parent = path.parent_path();
        if (parent == path) {
            break;
        }
        path = std::move(parent);
    }
    return std::nullopt;
}

// Opens the dialog on the main thread and resumes with the person's choice. When the loop ends
// first, the choice never comes and the command is answered as stopped by the shell.
boost::asio::awaitable<std::optional<std::filesystem::path>> choose_folder(shell::WindowShell& window_shell,
                                                                           shell::FolderDialog dialog) {
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable),
                                       void(std::optional<std::filesystem::path>)>(
        [&window_shell](auto handler, shell::FolderDialog request) {
            auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
            window_shell.post_to_main_thread(
                [&window_shell, waiting, request = std::move(request)]() mutable {
                    window_shell.pick_folder(
                        std::move(request), [waiting](std::optional<std::filesystem::path> folder) {
                            auto executor = boost::asio::get_associated_executor(*waiting);
                            boost::asio::dispatch(executor, [waiting, folder = std::move(folder)]() mutable {
                                std::move (*waiting)(std::move(folder));
                            });
                        });
                });
        },
        boost::asio::use_awaitable, std::move(dialog));
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> repositories_folder_validate(
    dispatch::CommandInvocation invocation) {
    auto path = invocation.argument<std::string>("path");
    if (!path) {
        co_return std::unexpected(path.error());
    }
    // Named: g++ 12 destroys the captures of a temporary inside a co_await expression twice.
    auto check = [path = std::move(*path), home = relay::current_home_folder()] {
        return FolderCheck{validate_repositories_folder(path, home)};
    };
    auto checked = co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(check));
    if (!checked) {
        co_return std::unexpected(checked.error());
    }
    if (!checked->folder) {
        co_return std::unexpected(checked->folder.error());
    }
    co_return nlohmann::json(*checked->folder);
}

boost::asio::awaitable<dispatch::CommandResult> workspace_pick_folder(
    dispatch::CommandInvocation invocation) {
    auto title = invocation.optional_argument<std::string>("title");
    if (!title) {
        co_return std::unexpected(title.error());
    }
    auto start = invocation.optional_argument<std::string>("start");
    if (!start) {
        co_return std::unexpected(start.error());
    }
    const std::optional<std::filesystem::path> home = relay::current_home_folder();
    auto find_start = [start = std::move(*start), home]() -> std::optional<std::filesystem::path> {
        if (!start) {
            return std::nullopt;
        }
        return existing_folder_at_or_above(relay::expand_home(*start, home));
    };
    auto starting_folder =
        co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(find_start));
    if (!starting_folder) {
        co_return std::unexpected(starting_folder.error());
    }
    shell::FolderDialog dialog{title->value_or(std::string(default_folder_dialog_title)),
                               std::move(*starting_folder)};
    const std::optional<std::filesystem::path> chosen =
        co_await choose_folder(invocation.shell(), std::move(dialog));
    if (!chosen) {
        co_return nullptr;
    }
    auto text = relay::folder_path_utf8(*chosen, home);
    if (!text) {
        co_return std::unexpected(text.error());
    }
    co_return nlohmann::json(*text);
}

boost::asio::awaitable<dispatch::CommandResult> update_restart(dispatch::CommandInvocation invocation) {
    // The exit runs through the run events, exit clean-up included, and the program starts again.
    invocation.shell().request_exit(shell::LoopEnd::Restart, shell::restart_exit_status);
    co_return nullptr;
}

dispatch::CommandResult system_hour_cycle(dispatch::CommandInvocation&) {
    const auto cycle = read_hour_cycle();
    if (!cycle) {
        return nullptr;
    }
    return nlohmann::json(*cycle);
}

dispatch::CommandResult get_os_idle_seconds(dispatch::CommandInvocation&) {
    return nlohmann::json(os_idle_seconds());
}

}  // namespace zuvo::app::small_commands
