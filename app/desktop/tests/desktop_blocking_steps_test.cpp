/*
 * Checks how a dialog's choice becomes text, that the dialog is asked away from the calling
 * thread, and that minimize messages are well formed while their failures stay inside the job. A
 * scripted dialog takes the place of the shell's, so no window or main loop is needed. The tests
 * that use a pool give it one worker and join it at the end, so that every posted job has finished
 * before the test returns.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/desktop/desktop_blocking_steps.hpp"
#include "app/desktop/folder_text.hpp"

namespace zuvo::app::desktop {
namespace {

// Answers with a fixed choice and remembers how and where it was asked.
class ScriptedDialog final : public FolderDialog {
public:
    explicit ScriptedDialog(FolderDialogChoice choice) : m_choice(std::move(choice)) {}

    FolderDialogChoice choose_folder(std::string_view title,
                                     const std::optional<std::filesystem::path>& start) override {
        shown_title = std::string(title);
        shown_start = start;
        // Lets a test compare this thread with its own and so prove that the call moved to the
        // pool.
        asked_on = std::this_thread::get_id();
        return m_choice;
    }

    // Written on the pool's worker in the threaded test and read there only after the pick's
    // result has arrived, so these fields need no lock.
    std::string shown_title;
    std::optional<std::filesystem::path> shown_start;
    std::thread::id asked_on;

private:
    FolderDialogChoice m_choice;
};

TEST(PickFolderStepTest, ChoicesBecomeTextsNothingOrFailures) {
    const std::filesystem::path home = "/home/ann";
    struct Case {
        const char* name;
        FolderDialogChoice choice;
        std::expected<std::optional<std::string>, std::string> result;
    };
    // The sibling "/home/ann2/work" must keep its full path although its text starts with
    // "/home/ann". The byte e9 opens a three-byte UTF-8 sequence, but nothing follows it, so that
    // name is invalid.
    const std::vector<Case> cases = {
        {"cancelled", FolderDialogCancelled{}, std::optional<std::string>()},
        {"home itself", std::filesystem::path("/home/ann"), std::optional<std::string>("~")},
        {"home with a trailing separator", std::filesystem::path("/home/ann/"),
         std::optional<std::string>("~")},
        {"two levels inside", std::filesystem::path("/home/ann/work/zuvo"),
         std::optional<std::string>("~/work/zuvo")},
        {"a sibling sharing the prefix", std::filesystem::path("/home/ann2/work"),
         std::optional<std::string>("/home/ann2/work")},
        {"outside", std::filesystem::path("/srv/projects"), std::optional<std::string>("/srv/projects")},
        {"not UTF-8", std::filesystem::path("/home/ann/caf\xe9"),
         std::unexpected("This folder name cannot be represented as UTF-8. Choose another folder.")},
        {"dialog failure", FolderDialogError{"The portal is not available"},
         std::unexpected("The portal is not available")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ScriptedDialog dialog(entry.choice);
        EXPECT_EQ(pick_folder_step(dialog, std::nullopt, std::nullopt, home), entry.result);
    }
    // Without a home folder nothing can be shortened, so the same kind of path comes back in full.
    ScriptedDialog no_home(std::filesystem::path("/home/ann/work"));
    EXPECT_EQ(pick_folder_step(no_home, std::nullopt, std::nullopt, std::nullopt).value(),
              std::optional<std::string>("/home/ann/work"));
}

TEST(PickFolderStepTest, TitlesAndStartFolderReachTheDialogOnABlockingWorker) {
    platform::asio::thread_pool pool(1);
    platform::asio::io_context io;
    // Runs one pick to its end and hands back the dialog, so that the caller can look at what it
    // recorded.
    const auto run = [&](std::optional<std::string> title, std::optional<std::filesystem::path> start) {
        auto dialog = std::make_shared<ScriptedDialog>(FolderDialogCancelled{});
        auto result = platform::asio::co_spawn(
            io, pick_folder_on_blocking_pool(pool, dialog, std::move(title), std::move(start), std::nullopt),
            platform::asio::use_future);
        // co_spawn only queues the coroutine; this call drives it on the test's thread and returns
        // once no work is left, so the future is ready when it is read below.
        io.run();
        // A context that ran out of work counts as stopped, and the second pick's run() would
        // return at once without this.
        io.restart();
        EXPECT_EQ(result.get().value(), std::optional<std::string>());
        EXPECT_NE(dialog->asked_on, std::this_thread::get_id());
        return dialog;
    };
    EXPECT_EQ(run(std::nullopt, std::nullopt)->shown_title, "Choose a folder");
    // An empty title is still a title: it must reach the dialog unchanged, unlike the absent one
    // above.
    const auto titled = run(std::string(), std::filesystem::path("/home/ann/work"));
    EXPECT_EQ(titled->shown_title, "");
    EXPECT_EQ(titled->shown_start, std::filesystem::path("/home/ann/work"));
    pool.join();
}

TEST(HuddleMinimizeTest, SendsTheActionMessageAndDropsFailures) {
    EXPECT_EQ(huddle_minimize_message("room \"1\""),
              R"({"id":"room \"1\"","action":"minimize","text":null})");

    platform::asio::thread_pool pool(1);
    std::promise<std::string> delivered;
    send_huddle_minimize(pool.get_executor(), "h-7", [&delivered](std::string message) {
        delivered.set_value(std::move(message));
        return true;
    });
    // Blocks until the worker has delivered, which also keeps the promise alive while the job uses
    // it.
    EXPECT_EQ(delivered.get_future().get(), R"({"id":"h-7","action":"minimize","text":null})");
    // An exception that escaped on a pool thread would terminate the process, so the check here is
    // that the test survives.
    send_huddle_minimize(pool.get_executor(), "h-8",
                         [](std::string) -> bool { throw std::runtime_error("window closed"); });
    send_huddle_minimize(pool.get_executor(), "h-9", [](std::string) { return false; });
    // Waits for the last two jobs, which have no result to wait on; a pool destroyed without this
    // could drop them before they ran.
    pool.join();
}

}  // namespace
}  // namespace zuvo::app::desktop
