/*
 * Connects a folder pick and a huddle's minimize message to the threads they have to run on. A
 * pick moves its arguments into a job on the blocking pool; the job asks the dialog, which hops to
 * the shell's main thread and blocks until an answer comes back, and the chosen path is then
 * turned into display text. Cancelling is a successful result without text, while a dialog failure
 * or an unusable name is an error text. The minimize message is posted and forgotten.
 */
#include "app/desktop/desktop_blocking_steps.hpp"

#include <future>

#include "app/desktop/folder_text.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::desktop {

FolderDialogChoice ShellFolderDialog::choose_folder(std::string_view title,
                                                    const std::optional<std::filesystem::path>& start) {
    // Shared by the posted task and the dialog's callback, because the answer may come long after
    // the task itself has returned. Waiting for it on the main thread would block the very loop
    // that has to open the dialog.
    auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
    auto chosen = answer->get_future();
    m_shell.post_to_main_thread(
        [&shell = m_shell, answer,
         dialog = platform::shell::FolderDialog{std::string(title), start}]() mutable {
            shell.pick_folder(std::move(dialog), [answer](std::optional<std::filesystem::path> folder) {
                answer->set_value(std::move(folder));
            });
        });
    // Gives up this thread's share, so that the promise dies with the last callback that holds it.
    // A callback destroyed uncalled then makes get() throw a broken promise; with this share kept,
    // get() would wait forever.
    answer.reset();
    try {
        auto folder = chosen.get();
        if (!folder) {
            return FolderDialogCancelled{};
        }
        return std::move(*folder);
    } catch (const std::future_error&) {
        // The shell dropped the dialog unanswered: its loop has ended.
        return FolderDialogCancelled{};
    }
}

std::expected<std::optional<std::string>, std::string> pick_folder_step(
    FolderDialog& dialog, const std::optional<std::string>& title,
    const std::optional<std::filesystem::path>& start, const std::optional<std::filesystem::path>& home) {
    // Only an absent title gets the default; an empty one is passed on as it is.
    const FolderDialogChoice choice =
        dialog.choose_folder(title ? std::string_view(*title) : default_folder_dialog_title, start);
    if (std::holds_alternative<FolderDialogCancelled>(choice)) {
        return std::optional<std::string>();
    }
    if (const auto* failure = std::get_if<FolderDialogError>(&choice)) {
        return std::unexpected(failure->text);
    }
    auto text = folder_path_utf8(std::get<std::filesystem::path>(choice), home);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return std::optional<std::string>(std::move(*text));
}

platform::Task<std::expected<std::optional<std::string>, std::string>> pick_folder_on_blocking_pool(
    platform::asio::thread_pool& pool, std::shared_ptr<FolderDialog> dialog, std::optional<std::string> title,
    std::optional<std::filesystem::path> start, std::optional<std::filesystem::path> home) {
    // The job owns its arguments, since pick_folder_step takes references and runs on another
    // thread.
    auto step = [dialog = std::move(dialog), title = std::move(title), start = std::move(start),
                 home = std::move(home)] { return pick_folder_step(*dialog, title, start, home); };
    auto picking = platform::run_blocking(pool, std::move(step));
    co_return co_await std::move(picking);
}

std::string huddle_minimize_message(std::string_view id) {
    std::string message;
    json::Writer writer(message);
    writer.write_raw(R"({"id":)");
    // Adds the quotes and escapes the id, so that an id holding a quote cannot end the JSON string
    // early.
    writer.write_string(id);
    writer.write_raw(R"(,"action":"minimize","text":null})");
    return message;
}

void send_huddle_minimize(const platform::asio::any_io_executor& blocking, std::string id,
                          std::function<bool(std::string)> deliver) {
    platform::asio::post(blocking, [id = std::move(id), deliver = std::move(deliver)] {
        try {
            [[maybe_unused]] const bool delivered = deliver(huddle_minimize_message(id));
        } catch (...) {
            // A window that is closing may refuse the message; nothing waits for it.
        }
    });
}

}  // namespace zuvo::app::desktop
