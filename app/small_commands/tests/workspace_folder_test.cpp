// The workspace folder dialog: where it opens, and how the chosen folder is answered.

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/small_commands/application_commands.hpp"
#include "testing/recording_shell.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::small_commands {
namespace {

namespace filesystem = std::filesystem;
using nlohmann::json;

// A table of one asynchronous command lets the tests reach the real handler through the dispatcher
// without the application's other commands.
constexpr std::array workspace_command_table{dispatch::DispatcherCommand{
    "workspace_pick_folder", dispatch::Execution::Asynchronous, nullptr, &workspace_pick_folder}};

// A shell whose folder dialog records how it was opened and gives the folder the test chose.
class DialogShell final : public platform::shell::WindowShell {
public:
    int run(platform::shell::IpcHandler) override { return 0; }
    // The work runs at once on the posting thread, because these tests have no main loop to hand
    // it to.
    void post_to_main_thread(std::function<void()> work) override { work(); }
    // A window is given for any label, so looking up the caller does not get in the way of the
    // test.
    std::optional<platform::shell::WindowDescription> find_window(std::string_view label) const override {
        return platform::shell::WindowDescription{std::string(label), {std::string(label)}};
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(platform::shell::IpcCall, std::vector<json>) override {}
    void request_exit(platform::shell::LoopEnd, int) override {}
    void pick_folder(platform::shell::FolderDialog dialog, platform::shell::FolderChosen done) override {
        {
            // The dialog may be recorded on another thread than the one that reads opened(). The
            // lock ends with this block, so the callback below does not run while it is held.
            std::lock_guard lock(m_mutex);
            m_opened = std::move(dialog);
        }
        done(chosen);
    }

    std::optional<platform::shell::FolderDialog> opened() const {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

    // An empty value stands for a cancelled dialog. The mutex does not cover this field, so set it
    // only between calls of pick, while no dialog is being answered.
    std::optional<filesystem::path> chosen;

private:
    mutable std::mutex m_mutex;
    std::optional<platform::shell::FolderDialog> m_opened;
};

// Runs coroutines on one worker thread and blocking work on a pool of one thread, with HOME
// pointing into a temporary folder.
class WorkspaceFolder : public ::testing::Test {
protected:
    // The guard keeps run() from returning while nothing is queued; without it the worker could
    // end before the first command arrives.
    WorkspaceFolder() : m_guard(m_tasks.get_executor()), m_worker([this] { m_tasks.run(); }) {
        filesystem::create_directories(m_home / "projects");
        std::ofstream(m_home / "projects" / "notes.txt") << "x";
        if (const char* home = std::getenv("HOME")) {
            m_previous_home = home;
        }
        ::setenv("HOME", m_home.c_str(), 1);
    }
    ~WorkspaceFolder() override {
        // HOME belongs to the whole process, so its earlier value is put back, or the variable
        // removed if there was none, before other tests run.
        if (m_previous_home) {
            ::setenv("HOME", m_previous_home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        // The guard has to go before the join, since run() does not return while it is held and
        // the join would wait forever.
        m_guard.reset();
        m_worker.join();
        m_blocking.join();
    }

    // The answer of one call of the command.
    json pick(json payload) {
        dispatch::CommandDispatcher dispatcher(workspace_command_table,
                                               std::make_shared<dispatch::ManagedStates>(), m_shell,
                                               {m_tasks.get_executor(), m_blocking.get_executor()}, {});
        auto page = std::make_shared<zuvo::testing::RecordingPage>();
        auto call = zuvo::testing::make_call("workspace_pick_folder", std::move(payload), page);
        EXPECT_TRUE(dispatcher.route_invoke(call));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The answer is recorded on another thread, so it is polled for up to ten seconds. After
        // that "no answer" is returned, which fails the caller's comparison instead of hanging.
        while (page->answers().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return page->answers().empty() ? json("no answer") : page->answers().front().value;
    }

    zuvo::testing::TemporaryFolder m_folder;
    filesystem::path m_home = m_folder / "home";
    std::optional<std::string> m_previous_home;
    DialogShell m_shell;
    boost::asio::io_context m_tasks;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    boost::asio::thread_pool m_blocking{1};
    // The thread uses m_tasks as soon as it is built, so it stays declared after the context and
    // its guard.
    std::thread m_worker;
};

// A file as start opens its parent, and missing folders are passed over upwards, so
// "~/projects/new/deeper" opens "~/projects". A relative or null start leaves the dialog without a
// folder.
TEST_F(WorkspaceFolder, OpensAtTheNearestExistingFolderOfTheStart) {
    const struct {
        json start;
        std::optional<filesystem::path> opened_at;
    } cases[] = {
        {"~/projects/notes.txt", m_home / "projects"},
        {"~/projects/new/deeper", m_home / "projects"},
        {"~", m_home},
        {"/nonexistent-zuvo-root/a/b", filesystem::path("/")},
        {"nonexistent-zuvo-relative/a", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& each : cases) {
        pick({{"title", "Pick"}, {"start", each.start}});
        const auto opened = m_shell.opened();
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->title, "Pick");
        EXPECT_EQ(opened->start, each.opened_at) << each.start;
    }
    pick(json::object());
    EXPECT_EQ(m_shell.opened()->title, "Choose a folder");
}

TEST_F(WorkspaceFolder, AnswersTheChosenFolderAsThePersonSeesIt) {
    EXPECT_EQ(pick(json::object()), nullptr) << "cancelled";
    m_shell.chosen = m_home;
    EXPECT_EQ(pick(json::object()), "~");
    // This folder was never created, so the answer must not depend on the chosen path existing.
    m_shell.chosen = m_home / "projects" / "zuvo";
    EXPECT_EQ(pick(json::object()), "~/projects/zuvo");
    m_shell.chosen = "/srv/code";
    EXPECT_EQ(pick(json::object()), "/srv/code");
    m_shell.chosen = "/srv/\xff";
    EXPECT_EQ(pick(json::object()),
              "This folder name cannot be represented as UTF-8. Choose another folder.");
    // A title of the wrong type is refused, and only the beginning of the message is compared, so
    // its details may change.
    EXPECT_EQ(pick({{"title", 3}}).get<std::string>().find("invalid args"), 0u);
}

}  // namespace
}  // namespace zuvo::app::small_commands
