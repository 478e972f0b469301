#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::desktop {

inline constexpr std::string_view default_folder_dialog_title = "Choose a folder";

struct FolderDialogCancelled {};
struct FolderDialogError {
    std::string text;
};
using FolderDialogChoice = std::variant<FolderDialogCancelled, std::filesystem::path, FolderDialogError>;

// The window shell's native folder dialog, seen from a blocking worker: opens the dialog and
// waits for the person's answer.
class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    virtual FolderDialogChoice choose_folder(std::string_view title,
                                             const std::optional<std::filesystem::path>& start) = 0;
};

// The window shell's own folder dialog, opened on the main thread while the worker waits. When the
// shell's loop ends before the person answers, the dialog counts as cancelled.
class ShellFolderDialog final : public FolderDialog {
public:
    explicit ShellFolderDialog(platform::shell::WindowShell& shell) : m_shell(shell) {}
    FolderDialogChoice choose_folder(std::string_view title,
                                     const std::optional<std::filesystem::path>& start) override;

private:
    platform::shell::WindowShell& m_shell;
};

// The pick-a-folder step: the dialog titled `title` (or "Choose a folder"), then the chosen
// folder as text, nothing when cancelled, or the failure text. Blocks until the person answers.
std::expected<std::optional<std::string>, std::string> pick_folder_step(
    FolderDialog& dialog, const std::optional<std::string>& title,
    const std::optional<std::filesystem::path>& start, const std::optional<std::filesystem::path>& home);

// The same step on the blocking pool, so neither the main loop nor a runtime worker waits.
platform::Task<std::expected<std::optional<std::string>, std::string>> pick_folder_on_blocking_pool(
    platform::asio::thread_pool& pool, std::shared_ptr<FolderDialog> dialog, std::optional<std::string> title,
    std::optional<std::filesystem::path> start, std::optional<std::filesystem::path> home);

// The huddle window's minimize message: {"id":…,"action":"minimize","text":null}.
std::string huddle_minimize_message(std::string_view id);

// Delivers the minimize message through the huddle actions channel (`deliver` answers false
// when it could not) on the blocking pool and returns at once; a failure is dropped.
void send_huddle_minimize(const platform::asio::any_io_executor& blocking, std::string id,
                          std::function<bool(std::string)> deliver);

}  // namespace zuvo::app::desktop
