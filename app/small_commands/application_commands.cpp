#include "app/small_commands/application_commands.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include "app/desktop/desktop_blocking_steps.hpp"
#include "app/desktop/folder_text.hpp"
#include "app/dispatch/blocking_work.hpp"
#include "app/small_commands/repositories_folder.hpp"
#include "app/small_commands/system_time.hpp"

namespace zuvo::app::small_commands {
namespace {

namespace shell = platform::shell;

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

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> repositories_folder_validate(
    dispatch::CommandInvocation invocation) {
    auto path = invocation.argument<std::string>("path");
    if (!path) {
        co_return std::unexpected(path.error());
    }
    // Named: g++ 12 destroys the captures of a temporary inside a co_await expression twice.
    auto check = [path = std::move(*path), home = desktop::current_home_folder()] {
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
    // The dialog opens on the main thread while a blocking worker waits for the person.
    auto pick = [dialog = std::make_shared<desktop::ShellFolderDialog>(invocation.shell()),
                 title = std::move(*title), start = std::move(*start)] {
        const std::optional<std::filesystem::path> home = desktop::current_home_folder();
        const std::optional<std::filesystem::path> opening =
            start ? existing_folder_at_or_above(desktop::expand_home(*start, home)) : std::nullopt;
        return desktop::pick_folder_step(*dialog, title, opening, home);
    };
    auto picked = co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(pick));
    if (!picked) {
        co_return std::unexpected(picked.error());
    }
    if (!*picked) {
        co_return std::unexpected(picked->error());
    }
    if (!**picked) {
        co_return nullptr;
    }
    co_return nlohmann::json(std::move(***picked));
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
