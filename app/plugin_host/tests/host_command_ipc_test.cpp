// plugin_host_run_command through the test host, with plugins installed as the interface installs
// them and calls made from their frames.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/child_process.hpp"
#include "testing/installed_plugins.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::plugin_host {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Declares no limits, so the defaults apply: the cases below expect such a command to refuse even
// an empty input and to answer 4096 bytes of output but not 4097.
Json shell_command(const std::string& id, const std::string& script) {
    return {{"id", id}, {"program", "sh"}, {"args", {"-c", script}}};
}

Json manifest_with(const std::string& id, Json commands) {
    return {{"id", id}, {"name", "Sample"}, {"apiVersion", 1}, {"host", {{"commands", std::move(commands)}}}};
}

// Gives nothing while the file is missing or holds no number yet, so a caller can poll it.
std::optional<pid_t> pid_in(const std::filesystem::path& file) {
    std::ifstream stream(file);
    pid_t pid = 0;
    if (stream >> pid) {
        return pid;
    }
    return std::nullopt;
}

// The host itself runs with ZUVO_X set, so that a test can show that commands do not inherit it.
// The folder is declared first because the host lives in it and must be destroyed before it.
class HostCommandsOverIpc : public ::testing::Test {
protected:
    Json run(const std::string& id, const std::string& revision, const std::string& frame,
             const std::string& command_id, std::optional<std::string> input = std::nullopt) {
        Json payload = {{"id", id}, {"revision", revision}, {"commandId", command_id}};
        // No input and an empty input are different requests: without one the key is left out,
        // while an empty string is sent and refused by a command that declares no input limit.
        if (input) {
            payload["input"] = *input;
        }
        return m_host.call("plugin_host_run_command", std::move(payload), frame);
    }

    testing::TemporaryFolder m_folder;
    testing::InstalledPluginHost m_host{m_folder / "host", {{"ZUVO_X", "leaked"}}};
};

TEST_F(HostCommandsOverIpc, AnswersTheOutputWithinItsLimitsAndNullOtherwise) {
    Json commands = Json::array();
    // With cat the output equals the input, so one command tests both raised limits: 65536 bytes
    // come back whole, and one more byte gives null.
    Json echo = shell_command("echo", "cat");
    echo["maxInputBytes"] = 65536;
    echo["maxOutputBytes"] = 1048576;
    commands.push_back(echo);
    commands.push_back(shell_command("plain", "printf ok"));
    // The zero bytes become the letter a, so the output is plain text and its length alone decides
    // the answer.
    commands.push_back(shell_command("out-4096", "head -c 4096 /dev/zero | tr '\\0' a"));
    commands.push_back(shell_command("out-4097", "head -c 4097 /dev/zero | tr '\\0' a"));
    commands.push_back(shell_command("fails", "printf text; exit 1"));
    // The shell's printf turns \377 into the byte 0xFF, which can never occur in UTF-8.
    commands.push_back(shell_command("not-utf8", "printf 'ok\\377'"));
    commands.push_back(shell_command("error-only", "echo oops >&2"));
    // This form of expansion prints "absent" only if the variable is unset, so a leaked value
    // would show up as "leaked".
    commands.push_back(shell_command("environment", "printf %s \"${ZUVO_X-absent}\""));
    // $$ is the shell's own pid, so the listing shows what the command was started with: 0, 1 and
    // 2 mean that no descriptor of the host came along.
    commands.push_back(shell_command("descriptors", "ls /proc/$$/fd"));
    const std::string revision = m_host.install(manifest_with("demo.commands", commands));
    const std::string frame = m_host.open_frame("demo.commands", revision);

    struct Case {
        const char* command_id;
        std::optional<std::string> input;
        Json answer;
    };
    const Case cases[] = {
        {"echo", std::string(65536, 'x'), Json(std::string(65536, 'x'))},
        {"echo", std::string(65537, 'x'), Json(nullptr)},
        {"plain", std::nullopt, Json("ok")},
        {"plain", std::string(), Json(nullptr)},
        {"out-4096", std::nullopt, Json(std::string(4096, 'a'))},
        {"out-4097", std::nullopt, Json(nullptr)},
        {"fails", std::nullopt, Json(nullptr)},
        {"not-utf8", std::nullopt, Json(nullptr)},
        {"error-only", std::nullopt, Json("")},
        {"environment", std::nullopt, Json("absent")},
        {"descriptors", std::nullopt, Json("0\n1\n2\n")},
        {"undeclared", std::nullopt, Json(nullptr)},
    };
    for (const Case& call : cases) {
        SCOPED_TRACE(call.command_id);
        // Failures also arrive under "ok", as null, and never as an "err" answer.
        EXPECT_EQ(run("demo.commands", revision, frame, call.command_id, call.input),
                  Json({{"ok", call.answer}}));
    }
}

TEST_F(HostCommandsOverIpc, OnlyThePluginsOwnFrameRunsItsCommands) {
    // The marker shows whether the command ran; a null answer alone would not prove that it did
    // not.
    const auto marker = m_folder / "marker";
    const std::string revision = m_host.install(manifest_with(
        "demo.writer", Json::array({shell_command("touch", "touch '" + marker.string() + "'")})));
    const std::string other_revision = m_host.install(manifest_with("demo.other", Json::array()));
    const std::string other_frame = m_host.open_frame("demo.other", other_revision);
    // The right frame is already open during the refusals, so what refuses them is the frame each
    // call comes from and not the lack of an open one.
    const std::string writer_frame = m_host.open_frame("demo.writer", revision);
    const Json refused = {{"ok", nullptr}};
    struct Case {
        const char* name;
        std::optional<std::string> frame;
    };
    const Case refusals[] = {
        {"the application's own page", std::nullopt},
        {"another plugin's frame", other_frame},
        {"a frame the core never opened", std::string(64, 'f')},
    };
    for (const Case& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(m_host.call("plugin_host_run_command",
                              {{"id", "demo.writer"}, {"revision", revision}, {"commandId", "touch"}},
                              refusal.frame),
                  refused);
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    // The same payload from the plugin's own frame runs, which shows that the refusals were not
    // due to a broken command. The answer is empty because touch prints nothing.
    EXPECT_EQ(
        m_host.call("plugin_host_run_command",
                    {{"id", "demo.writer"}, {"revision", revision}, {"commandId", "touch"}}, writer_frame),
        Json({{"ok", ""}}));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(HostCommandsOverIpc, LookupFailuresAndMissingGrantsAnswerNull) {
    const std::string bare_revision =
        m_host.install({{"id", "demo.bare"}, {"name", "Bare"}, {"apiVersion", 1}});
    const std::string old_revision =
        m_host.install(manifest_with("demo.updated", Json::array({shell_command("run", "printf old")})));
    // This frame has to be opened before the second install, so that it belongs to the revision
    // about to be replaced.
    const std::string old_frame = m_host.open_frame("demo.updated", old_revision);
    const std::string new_revision =
        m_host.install(manifest_with("demo.updated", Json::array({shell_command("run", "printf new")})));
    // If both installs gave the same revision, the stale call below would be an ordinary one.
    ASSERT_NE(old_revision, new_revision);
    EXPECT_EQ(run("demo.bare", bare_revision, m_host.open_frame("demo.bare", bare_revision), "run"),
              Json({{"ok", nullptr}}));
    // The replaced revision answers null even from the frame opened for it, while the new revision
    // answers from a new frame.
    EXPECT_EQ(run("demo.updated", old_revision, old_frame, "run"), Json({{"ok", nullptr}}));
    EXPECT_EQ(run("demo.updated", new_revision, m_host.open_frame("demo.updated", new_revision), "run"),
              Json({{"ok", "new"}}));
    // A missing argument is an error and not null. The call also names no frame, which shows that
    // arguments are read before the caller is checked.
    EXPECT_EQ(m_host.call("plugin_host_run_command", {{"id", "demo.bare"}, {"revision", bare_revision}}),
              Json({{"err",
                     "invalid args `commandId` for command `plugin_host_run_command`: command "
                     "plugin_host_run_command missing required key commandId"}}));
}

TEST_F(HostCommandsOverIpc, ACommandPastFiveSecondsAnswersNullAndLeavesNothing) {
    const auto pid_file = m_folder / "pid";
    // The script starts one sleep in the background and one in the foreground, both longer than
    // the limit, so ending the shell alone would leave processes behind.
    const std::string revision = m_host.install(manifest_with(
        "demo.slow",
        Json::array({shell_command("slow", "echo $$ > '" + pid_file.string() + "'; sleep 10 & sleep 10")})));
    const std::string frame = m_host.open_frame("demo.slow", revision);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run("demo.slow", revision, frame, "slow"), Json({{"ok", nullptr}}));
    const auto took = std::chrono::steady_clock::now() - started;
    // The window is 300 milliseconds to either side of five seconds, so an early failure does not
    // pass for a timeout.
    EXPECT_GT(took, 4700ms);
    EXPECT_LT(took, 5300ms);
    const auto group = pid_in(pid_file);
    ASSERT_TRUE(group);
    // The shell's pid doubles as the id of its process group, so this covers both sleeps too.
    EXPECT_FALSE(testing::process_group_runs(*group));
}

TEST_F(HostCommandsOverIpc, AKilledHostTakesItsCommandsWithIt) {
    const auto pid_file = m_folder / "pid";
    // The pid is written to a temporary name and then moved into place, so the polling below never
    // reads a half-written number.
    const std::string revision = m_host.install(
        manifest_with("demo.sleeper",
                      Json::array({shell_command("sleep", "sleep 30 & echo $$ > '" + pid_file.string() +
                                                              ".tmp'; mv '" + pid_file.string() + ".tmp' '" +
                                                              pid_file.string() + "'; sleep 30")})));
    const std::string frame = m_host.open_frame("demo.sleeper", revision);
    // The command is sent without waiting for its answer, because the host is killed while the
    // command still runs.
    m_host.session().send(
        {{"cmd", "plugin_host_run_command"},
         {"callback", 1000},
         {"frame", frame},
         {"payload", {{"id", "demo.sleeper"}, {"revision", revision}, {"commandId", "sleep"}}}});
    std::optional<pid_t> group;
    // Polls for about three seconds, which stays inside the command's five-second limit.
    for (int attempt = 0; attempt < 300 && !group; ++attempt) {
        std::this_thread::sleep_for(10ms);
        group = pid_in(pid_file);
    }
    ASSERT_TRUE(group);
    ASSERT_TRUE(testing::process_group_runs(*group));
    m_host.session().kill();
    // The group gets about a second to disappear, far less than the 30 seconds its sleeps would
    // take to end by themselves.
    for (int attempt = 0; attempt < 100 && testing::process_group_runs(*group); ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(testing::process_group_runs(*group));
}

}  // namespace
}  // namespace zuvo::app::plugin_host
