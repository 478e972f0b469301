/*
 * Sends the plugin commands through a real CommandDispatcher and checks the answers a page would
 * get. The fixture builds the states, shell, Git server and runtime on temporary folders; a test
 * sends a command, the handler runs on the runtime, and the test polls a recording page until the
 * answer arrives. Most tests follow the one import preview that can be held: its token is what
 * installs or discards it, and a later folder import or update preview takes its place. The last
 * tests cover waiting for the registry lock, a manager that failed to set up, and the grants a
 * named caller gets.
 */
#include "app/plugins/plugin_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/dispatch/command_dispatcher.hpp"
#include "app/plugins/imports.hpp"
#include "app/plugins/plugin_grant_lookups.hpp"
#include "app/plugins/plugin_manager_state.hpp"
#include "platform/runtime.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/held_lock.hpp"
#include "testing/process_environment.hpp"
#include "testing/recording_shell.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::plugins {
namespace {

using dispatch::DispatcherCommand;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Keeps each table row on one line. All eleven commands run asynchronously, which is why the tests
// wait for an answer instead of reading it straight after the call.
constexpr dispatch::Execution later = dispatch::Execution::Asynchronous;

// The handler sits in the fourth field of every row and the third stays null. The size is deduced,
// so a command can be added without changing a count. The table has static lifetime and serves
// both the fixture's dispatcher and the second one built for the set-up failure.
constexpr auto plugin_command_table = std::to_array<DispatcherCommand>({
    {"plugin_catalog", later, nullptr, &plugin_catalog},
    {"plugin_change", later, nullptr, &plugin_change},
    {"plugin_import_discard", later, nullptr, &plugin_import_discard},
    {"plugin_import_folder", later, nullptr, &plugin_import_folder},
    {"plugin_import_git", later, nullptr, &plugin_import_git},
    {"plugin_import_install", later, nullptr, &plugin_import_install},
    {"plugin_module", later, nullptr, &plugin_module},
    {"plugin_recover", later, nullptr, &plugin_recover},
    {"plugin_reload", later, nullptr, &plugin_reload},
    {"plugin_update_check", later, nullptr, &plugin_update_check},
    {"plugin_update_preview", later, nullptr, &plugin_update_preview},
});

// Opening a file for writing does not create missing folders, so the parents come first. Folders
// that already exist are accepted, so several files can go into one folder.
void put_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path, content);
}

// The id is pasted in without escaping, so it must not hold quotes or backslashes. For demo.a the
// text is {"id":"demo.a","name":"Sample","apiVersion":1}.
std::string manifest_text(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"Sample","apiVersion":1})";
}

// The id goes into the module text as well, so folders made for different ids differ in both
// files.
void put_plugin(const std::filesystem::path& folder, const std::string& id) {
    put_file(folder / "manifest.json", manifest_text(id));
    put_file(folder / "plugin.js", "export default '" + id + "';\n");
}

// A shell whose folder picker answers what the test scripts, on the worker that opened it.
class PickerShell final : public platform::shell::WindowShell {
public:
    int run(platform::shell::IpcHandler) override { return 0; }
    // No window loop turns here, so posted work runs at once on the caller's thread instead of
    // waiting for a main thread that would not pick it up.
    void post_to_main_thread(std::function<void()> work) override { work(); }
    // Every label counts as an open window, so a lookup by label does not fail a command.
    std::optional<platform::shell::WindowDescription> find_window(std::string_view label) const override {
        return platform::shell::WindowDescription{std::string(label), {std::string(label)}};
    }
    std::expected<void, std::string> focus_window(std::string_view) override { return {}; }
    void run_shell_operation(platform::shell::IpcCall, std::vector<Json>) override {}
    void request_exit(platform::shell::LoopEnd, int) override {}
    // The dialog is recorded and the scripted answer copied under the lock, but the answer runs
    // after the lock is gone. An answer may block for as long as a test keeps the picker open, and
    // opened() and answer_with() must stay usable meanwhile.
    void pick_folder(platform::shell::FolderDialog dialog, platform::shell::FolderChosen done) override {
        std::function<std::optional<std::filesystem::path>()> answer;
        {
            std::lock_guard lock(m_mutex);
            m_opened.push_back(dialog);
            answer = m_answer;
        }
        // With no answer scripted the picker behaves as cancelled.
        done(answer ? answer() : std::nullopt);
    }

    // Applies to pickers opened from now on; one that is already open goes on with its own copy.
    void answer_with(std::function<std::optional<std::filesystem::path>()> answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    std::vector<platform::shell::FolderDialog> opened() const {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

private:
    // Mutable so that the const opened() can lock it while workers add entries.
    mutable std::mutex m_mutex;
    std::function<std::optional<std::filesystem::path>()> m_answer;
    std::vector<platform::shell::FolderDialog> m_opened;
};

// The plugin commands over a real profile in a temporary plugin home, on a runtime with room for
// imports that run beside each other.
class PluginCommands : public ::testing::Test {
protected:
    // The server comes first because its certificate authority has to be on disk before the
    // imports are pointed at the file. The dispatcher member already shares m_states at this
    // point, so both states must be in place before a test sends its first command.
    void SetUp() override {
        auto started = testing::TestGitServer::start(m_projects.path());
        // A fatal failure in SetUp keeps the test body from running, so no test meets a null
        // m_server.
        ASSERT_TRUE(started) << started.error();
        m_server = std::move(*started);
        put_file(m_files / "authority.pem", m_server->certificate_authority_pem());
        plugin_manager::GitImportSettings git;
        git.runner.certificate_authority_file = m_files / "authority.pem";
        m_states->manage(std::make_shared<Imports>(git));
        // PluginManager wraps the outcome of the set-up, either a manager or an error text.
        // ASetUpFailureIsEveryManagerCommandsAnswer puts an error in the same place.
        m_states->manage(std::make_shared<PluginManager>(
            PluginManager{plugin_manager::new_plugin_manager(m_home.path(), "default", false)}));
    }

    // Sends the call and gives the page that will get its answer.
    std::shared_ptr<testing::RecordingPage> send(const std::string& command, Json payload = Json::object()) {
        // The page is shared between the call and the test, so it stays alive for whichever of
        // them finishes last.
        auto page = std::make_shared<testing::RecordingPage>();
        auto call = testing::make_call(command, std::move(payload), page);
        // This checks that the dispatcher took the command; how the command ended is known only
        // from the page.
        EXPECT_TRUE(m_dispatcher.route_invoke(call));
        return page;
    }

    // Polls every millisecond until the first answer or the limit, and gives nullopt when time
    // runs out. The default 30 seconds is a ceiling, not a delay. A short limit serves the
    // opposite purpose, to show that a command is still waiting.
    static std::optional<testing::RecordedAnswer> answer_of(const testing::RecordingPage& page,
                                                            std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (page.answers().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // The page is read once more after the loop, so an answer that came just as the deadline
        // passed still counts.
        const auto answers = page.answers();
        if (answers.empty()) {
            return std::nullopt;
        }
        return answers.front();
    }

    // The answer's value, and whether it succeeded.
    std::pair<bool, Json> call(const std::string& command, Json payload = Json::object()) {
        // The temporary page pointer lives until the end of this full expression, so the page
        // outlasts the polling.
        const auto answer = answer_of(*send(command, std::move(payload)));
        if (!answer) {
            ADD_FAILURE() << "no answer to " << command;
            // The false flag makes ok() fail too. In failure() it would look like the expected
            // refusal, so the failure recorded above is what marks the missing answer there.
            return {false, nullptr};
        }
        return {answer->kind == platform::shell::AnswerKind::Success, answer->value};
    }
    // Uses EXPECT because ASSERT needs a function returning void. After a failure the caller goes
    // on with the error value, so later checks on it may fail as well.
    Json ok(const std::string& command, Json payload = Json::object()) {
        auto [succeeded, value] = call(command, std::move(payload));
        EXPECT_TRUE(succeeded) << command << ": " << value.dump();
        return value;
    }
    // Error texts come back without JSON quotes so that they compare with plain literals. Anything
    // else is dumped, which shows the unexpected value in the comparison.
    std::string failure(const std::string& command, Json payload = Json::object()) {
        auto [succeeded, value] = call(command, std::move(payload));
        EXPECT_FALSE(succeeded) << command << ": " << value.dump();
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    // A preview of two dropped plugins, now held; answers its token.
    std::string hold_dropped_preview() {
        // The upload is the plugin demo.a as two files below a/, so the path to install from this
        // preview is "a".
        const Json upload = {{"source", "drop"},
                             {"files",
                              {{{"path", "a/manifest.json"}, {"text", manifest_text("demo.a")}},
                               {{"path", "a/plugin.js"}, {"text", "export default 1;"}}}}};
        return ok("plugin_import_folder", {{"upload", upload}})["token"].get<std::string>();
    }

    // Takes the manager out without checking for an error, so it suits only tests whose set-up
    // succeeded.
    plugin_manager::PluginManager manager() const { return *m_states->find<PluginManager>()->ready; }

    testing::TemporaryFolder m_temporary;
    // Declared ahead of the runtime, so TMPDIR is set before the runtime exists and, since members
    // are destroyed in reverse order, is left in place until the runtime is gone.
    testing::ScopedEnvironmentVariable m_temporary_variable{"TMPDIR", m_temporary.path().string()};
    testing::TemporaryFolder m_home;
    testing::TemporaryFolder m_projects;
    testing::TemporaryFolder m_files;
    std::unique_ptr<testing::TestGitServer> m_server;
    std::shared_ptr<dispatch::ManagedStates> m_states = std::make_shared<dispatch::ManagedStates>();
    PickerShell m_shell;
    // An open picker keeps one thread waiting while other commands must still be answered, so the
    // blocking pool needs more than one.
    platform::Runtime m_runtime{{.asynchronous = 1, .blocking = 4}};
    // Declared last, so it is built after the states, shell and runtime it is given and destroyed
    // before them.
    dispatch::CommandDispatcher m_dispatcher{plugin_command_table,
                                             m_states,
                                             m_shell,
                                             {m_runtime.executor(), m_runtime.blocking_pool().get_executor()},
                                             {}};
};

// Follows one plugin from the picker through install, update check and update preview, swapping
// tokens on the way. The folder is unchanged throughout, so the checked revision must equal the
// previewed one.
TEST_F(PluginCommands, APickedFolderIsPreviewedHeldAndCheckedForUpdates) {
    testing::TemporaryFolder chosen;
    put_plugin(chosen / "one", "demo.one");
    m_shell.answer_with([&] { return chosen.path(); });

    const Json preview = ok("plugin_import_folder");
    const auto opened = m_shell.opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].title, "Choose a plugin folder");
    EXPECT_FALSE(opened[0].start.has_value());
    // Compared in canonical form because a temporary folder may itself be reached through a
    // symbolic link.
    EXPECT_EQ(preview["source"], std::filesystem::canonical(chosen.path()).string());
    EXPECT_TRUE(preview["commit"].is_null());
    ASSERT_EQ(preview["candidates"].size(), 1u);
    const std::string revision = preview["candidates"][0]["revision"];

    // The path names a candidate relative to the picked folder, not a place on disk.
    const Json installed = ok("plugin_import_install", {{"token", preview["token"]}, {"path", "one"}});
    EXPECT_EQ(installed["status"], "ready");
    // An installed plugin is listed behind the bundled rows, so back() is the new one. Its saved
    // path is what the update commands below work from.
    EXPECT_EQ(installed["catalog"]["plugins"].back()["updateSource"]["path"], "one");
    EXPECT_EQ(ok("plugin_update_check", {{"id", "demo.one"}}), Json(revision));

    // An update preview replaces the held preview; the picker's token no longer installs.
    const Json update = ok("plugin_update_preview", {{"id", "demo.one"}});
    EXPECT_EQ(update["candidates"].size(), 1u);
    EXPECT_EQ(failure("plugin_import_install", {{"token", preview["token"]}, {"path", "one"}}),
              "This import preview expired. Choose the source again.");
    // A discard of another token keeps the preview; its own token drops it.
    EXPECT_EQ(ok("plugin_import_discard", {{"token", preview["token"]}}), nullptr);
    // This success proves that the discard with the old token left the preview alone. The explicit
    // discard follows because the preview is still there after an install.
    EXPECT_EQ(ok("plugin_import_install", {{"token", update["token"]}, {"path", "one"}})["status"], "ready");
    EXPECT_EQ(ok("plugin_import_discard", {{"token", update["token"]}}), nullptr);
    // Token and path were accepted two lines earlier, so only the discard can explain this
    // refusal.
    EXPECT_EQ(failure("plugin_import_install", {{"token", update["token"]}, {"path", "one"}}),
              "This import preview expired. Choose the source again.");
}

TEST_F(PluginCommands, ACancelledPickerAnswersNullAndDropsTheHeldPreview) {
    const std::string token = hold_dropped_preview();
    // The candidate is "a", and paths are matched by case. Getting this text rather than the
    // expiry text also shows that the token is held at this point.
    EXPECT_EQ(failure("plugin_import_install", {{"token", token}, {"path", "A"}}),
              "Choose a listed plugin folder");

    // No answer was scripted, so the shell reports a cancelled picker. The command counts that as
    // a success with a null value.
    EXPECT_EQ(ok("plugin_import_folder"), nullptr);
    // The path is the right one this time, so the refusal comes from the token.
    EXPECT_EQ(failure("plugin_import_install", {{"token", token}, {"path", "a"}}),
              "This import preview expired. Choose the source again.");
}

TEST_F(PluginCommands, AFailedImportAlsoDropsTheHeldPreview) {
    const std::string token = hold_dropped_preview();
    // An empty source name is refused before there is any new preview, yet the held one is gone
    // afterwards: starting a folder import is enough to drop it.
    EXPECT_EQ(failure("plugin_import_folder", {{"upload", {{"source", ""}, {"files", Json::array()}}}}),
              "Invalid dropped folder name");
    EXPECT_EQ(failure("plugin_import_install", {{"token", token}, {"path", "a"}}),
              "This import preview expired. Choose the source again.");
}

TEST_F(PluginCommands, WhileAPickerIsOpenEveryOtherImportInstallAndDiscardIsRefused) {
    const std::string token = hold_dropped_preview();
    // The first promise tells the test that the picker is open; the second lets the test close it.
    std::promise<void> opened;
    std::promise<void> close;
    // std::function needs a copyable callable and a plain future can only be moved, so the lambda
    // captures a shared one.
    auto closing = close.get_future().share();
    m_shell.answer_with([&opened, closing]() -> std::optional<std::filesystem::path> {
        // A promise can be set once. A second picker would throw here, so the folder import sent
        // below has to be refused before it opens one.
        opened.set_value();
        closing.wait();
        return std::nullopt;
    });
    const auto picking = send("plugin_import_folder");
    // Without this wait the commands below could run before the picker has taken the import slot,
    // and the busy answers would depend on timing.
    opened.get_future().wait();

    const std::string busy(import_in_progress_text);
    // Token and path belong to the preview made above, so it is the open picker that stands in the
    // way.
    EXPECT_EQ(failure("plugin_import_install", {{"token", token}, {"path", "a"}}), busy);
    EXPECT_EQ(failure("plugin_import_discard", {{"token", token}}), busy);
    EXPECT_EQ(failure("plugin_import_folder"), busy);
    EXPECT_EQ(failure("plugin_update_preview", {{"id", "demo.a"}}), busy);
    // Neither an update check nor the catalog needs the slot.
    EXPECT_EQ(failure("plugin_update_check", {{"id", "demo.a"}}), "Plugin is not installed");
    EXPECT_EQ(ok("plugin_catalog")["status"], "ready");

    // The checks above are EXPECTs, so the test reaches this line even after one fails and the
    // waiting worker is let go.
    close.set_value();
    const auto cancelled = answer_of(*picking);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->value, nullptr);
}

TEST_F(PluginCommands, GitImportsHoldTheirPreviewUnlessTheyOnlyCheck) {
    testing::TemporaryFolder work;
    put_plugin(work / "plugins" / "g", "demo.git");
    // The repository is created in the folder the test server was started on, and the result is
    // the commit the imports should report.
    const auto head = testing::make_bare_repository(m_projects.path(), "plugins.git", work.path());
    ASSERT_TRUE(head) << head.error();
    const std::string url = m_server->repository_url("plugins.git");

    const std::string held = hold_dropped_preview();
    const Json checked =
        ok("plugin_import_git", {{"repository", url}, {"reference", ""}, {"checkOnly", true}});
    // The empty reference resolves to the repository's head commit.
    EXPECT_EQ(checked["commit"], *head);
    // A check-only import does answer with a token, but holds no preview for it.
    EXPECT_EQ(failure("plugin_import_install", {{"token", checked["token"]}, {"path", "plugins/g"}}),
              "This import preview expired. Choose the source again.");
    // The dropped preview made before the check still installs, so checking did not replace it.
    EXPECT_EQ(ok("plugin_import_install", {{"token", held}, {"path", "a"}})["status"], "ready");

    // A null authorization is taken as none at all, whereas the empty string further down is
    // refused.
    const Json preview =
        ok("plugin_import_git", {{"repository", url}, {"reference", "main"}, {"authorization", nullptr}});
    const Json catalog = ok("plugin_import_install", {{"token", preview["token"]}, {"path", "plugins/g"}});
    const Json row = catalog["catalog"]["plugins"].back();
    EXPECT_EQ(row["manifest"]["id"], "demo.git");
    // The whole object is compared, so the saved source must hold these three fields and nothing
    // more, such as an authorization.
    EXPECT_EQ(row["updateSource"], Json({{"repository", url}, {"reference", "main"}, {"path", "plugins/g"}}));
    EXPECT_FALSE(row["reloadable"].get<bool>());
    EXPECT_EQ(failure("plugin_import_git", {{"repository", url}, {"reference", ""}, {"authorization", ""}}),
              "Invalid repository authorization");
}

TEST_F(PluginCommands, AChangeWaitsForTheRegistryLockOfAnotherProcess) {
    // No command has run yet, so the profile folder may not exist, and the lock file needs it.
    std::filesystem::create_directories(manager().profile_dir);
    testing::HeldLock lock(manager().profile_dir / "registry.lock", testing::HeldLock::Mode::Exclusive);
    ASSERT_TRUE(lock.held());
    const auto changing = send("plugin_change", {{"action", "disable"}, {"id", "zuvo.todos"}});
    // No answer within 300 ms means the change waits for the lock rather than failing on it. The
    // window is short because a passing run sits through all of it.
    EXPECT_FALSE(answer_of(*changing, 300ms).has_value());
    lock.release();
    const auto changed = answer_of(*changing);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->value["status"], "ready");
}

TEST_F(PluginCommands, ASetUpFailureIsEveryManagerCommandsAnswer) {
    auto states = std::make_shared<dispatch::ManagedStates>();
    states->manage(std::make_shared<Imports>());
    // Stands in for a plugin home that could not be used: the state is present but carries the
    // error text instead of a manager.
    states->manage(std::make_shared<PluginManager>(
        PluginManager{std::unexpected(std::string(plugin_manager::home_not_absolute_text))}));
    // A dispatcher of its own with other states, sharing the fixture's shell and runtime.
    dispatch::CommandDispatcher commands(plugin_command_table, states, m_shell,
                                         {m_runtime.executor(), m_runtime.blocking_pool().get_executor()},
                                         {});
    // Each payload has the arguments its command requires, because arguments are checked first and
    // a missing one would hide the set-up failure.
    const std::pair<const char*, Json> cases[] = {
        {"plugin_catalog", Json::object()},
        {"plugin_change", {{"action", "enable"}, {"id", "zuvo.todos"}}},
        {"plugin_reload", {{"id", "demo.a"}}},
        {"plugin_module", {{"id", "demo.a"}, {"revision", "r"}}},
        {"plugin_recover", Json::object()},
        {"plugin_update_check", {{"id", "demo.a"}}},
        {"plugin_update_preview", {{"id", "demo.a"}}},
        {"plugin_import_install", {{"token", "t"}, {"path", "a"}}},
    };
    for (const auto& [command, payload] : cases) {
        auto page = std::make_shared<testing::RecordingPage>();
        auto call = testing::make_call(command, payload, page);
        ASSERT_TRUE(commands.route_invoke(call));
        const auto answer = answer_of(*page);
        ASSERT_TRUE(answer) << command;
        EXPECT_EQ(answer->kind, platform::shell::AnswerKind::Failure) << command;
        // Written out instead of using the constant given above, so a change of the wording shows
        // up here.
        EXPECT_EQ(answer->value, "Plugin home must be an absolute path") << command;
    }
    // Arguments are refused before the set-up failure is answered.
    auto page = std::make_shared<testing::RecordingPage>();
    // Leaves out "action", so the argument error has to win over the set-up failure.
    auto call = testing::make_call("plugin_change", {{"id", "x"}}, page);
    ASSERT_TRUE(commands.route_invoke(call));
    EXPECT_EQ(answer_of(*page)->value,
              "invalid args `action` for command `plugin_change`: command plugin_change missing required key "
              "action");
}

TEST_F(PluginCommands, GrantLookupsResolveTheCallerTheCoreNamed) {
    const std::string token = hold_dropped_preview();
    const Json installed = ok("plugin_import_install", {{"token", token}, {"path", "a"}});
    const std::string revision = installed["catalog"]["plugins"].back()["revision"];
    // Enabled here so that the refusals of demo.a below cannot be put down to a disabled plugin.
    ok("plugin_change", {{"action", "enable"}, {"id", "demo.a"}});

    auto blocking = m_runtime.blocking_pool().get_executor();
    auto grants = [&](PluginCaller caller) {
        // Drives the lookup on the runtime and blocks the test thread until its result is there.
        return m_runtime.run_to_completion(lookup_plugin_host_grants(blocking, manager(), std::move(caller)));
    };
    const auto agents = grants(PluginCaller::built_in_page("zuvo.agents")).value();
    EXPECT_TRUE(agents.mcp);
    EXPECT_TRUE(agents.files);
    // In a fresh profile zuvo.agents has its grants while this bundled page is refused.
    EXPECT_EQ(grants(PluginCaller::built_in_page("zuvo.todos")).error(),
              "Bundled plugin is disabled or unavailable");
    // demo.a is installed and enabled, but the caller says it is a built-in page, and an installed
    // plugin does not pass as one.
    EXPECT_EQ(grants(PluginCaller::built_in_page("demo.a")).error(),
              "Bundled plugin is disabled or unavailable");
    // A frame caller is looked up among the installed plugins, where a bundled id is not found.
    EXPECT_EQ(grants(PluginCaller::plugin_frame("zuvo.agents", "Bundled")).error(),
              "Plugin is not installed");
    // As long as a real revision but not the installed one, so the plugin is found and then
    // refused as out of date.
    EXPECT_EQ(grants(PluginCaller::plugin_frame("demo.a", std::string(64, '0'))).error(),
              "Plugin was disabled or updated; refresh the catalog");
    // With the right revision the lookup succeeds and gives default grants, since the manifest
    // asks for nothing.
    EXPECT_EQ(grants(PluginCaller::plugin_frame("demo.a", revision)).value(),
              plugin_manager::records::HostGrants{});
    // value() throws on an error, so these checks tell "not granted" apart from a lookup that
    // failed.
    EXPECT_FALSE(m_runtime
                     .run_to_completion(lookup_plugin_files_grant(
                         blocking, manager(), PluginCaller::plugin_frame("demo.a", revision)))
                     .value());
    EXPECT_FALSE(m_runtime
                     .run_to_completion(lookup_plugin_mcp_grant(
                         blocking, manager(), PluginCaller::plugin_frame("demo.a", revision)))
                     .value());
    EXPECT_TRUE(m_runtime
                    .run_to_completion(lookup_plugin_mcp_grant(blocking, manager(),
                                                               PluginCaller::built_in_page("zuvo.agents")))
                    .value());
}

}  // namespace
}  // namespace zuvo::app::plugins
