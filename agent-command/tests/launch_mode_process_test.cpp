/*
 * Runs the built launcher as a real process against a test endpoint and checks what it sends, what
 * its command sees and what is left on disk. SetUp starts an endpoint with one tool; launch and
 * launch_with run the launcher to its end, while running_launcher hands back one that is still
 * alive, to be signalled. The connection record travels in ZUVO_AGENT_CONNECTION. TMPDIR is the
 * fixture's own folder, so finding it empty afterwards shows that the launch folder is gone. Tests
 * that launch more than once replace the endpoint for each launch or start it shared.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/child_process.hpp"
#include "testing/eventually.hpp"
#include "testing/mcp_endpoint.hpp"
#include "testing/program_run.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::agent_command {
namespace {

using testing::McpEndpoint;
using testing::McpFault;
using testing::ProgramRun;

// ZUVO_BINARY_DIR must be defined when this is compiled, and the launcher must already be built at
// this place below it.
const std::filesystem::path launcher_program =
    std::filesystem::path(ZUVO_BINARY_DIR) / "agent-command" / "zuvo-agent-command";

// GoogleTest makes a new fixture object for each test, so no test sees another's folder or
// endpoint.
class LaunchMode : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = McpEndpoint::start();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use endpoint
        // without a null check.
        ASSERT_TRUE(started) << started.error();
        endpoint = std::move(*started);
        // The two properties differ on purpose: query has the type string, so its word is sent as
        // text, while max_results has no type, so its word is read as JSON and 5 arrives as a
        // number.
        endpoint->set_tools(nlohmann::json::parse(
            R"([{"name":"search","inputSchema":{"properties":{"query":{"type":"string"},"max_results":{}}}}])"));
        endpoint->set_call_result("search",
                                  nlohmann::json::parse(R"({"content":[{"type":"text","text":"found"}]})"));
    }

    // Takes the whole header value, "Bearer " included. The innermost braces form one name and
    // value object, and the pair around them makes headers an array holding it.
    std::string connection(const std::string& authorization_value) const {
        return nlohmann::json{{"url", endpoint->url()},
                              {"headers", {{{"name", "Authorization"}, {"value", authorization_value}}}}}
            .dump();
    }

    ProgramRun launch(std::vector<std::string> command, const std::string& path = "/usr/bin:/bin") const {
        return launch_with(connection("Bearer " + endpoint->token()), std::move(command), path);
    }

    ProgramRun launch_with(const std::string& record, std::vector<std::string> command,
                           const std::string& path = "/usr/bin:/bin") const {
        // run_program's list starts with the program's own name, unlike the list given to
        // ChildProcess below, which starts at --launch.
        command.insert(command.begin(), {"zuvo-agent-command", "--launch"});
        return testing::run_program(
            launcher_program, command,
            {{"PATH", path}, {"TMPDIR", temporary.path().string()}, {"ZUVO_AGENT_CONNECTION", record}});
    }

    // A launcher whose command has begun: `before`, a mark the test waits for, then `after`.
    std::unique_ptr<testing::ChildProcess> running_launcher(const std::string& before,
                                                            const std::string& after) {
        const std::filesystem::path ready = temporary.path() / "ready";
        // `before` runs ahead of the mark so that a trap set there is in place by the time the
        // caller can send a signal. The redirection of ":" creates the empty mark file.
        auto launcher = std::make_unique<testing::ChildProcess>(
            launcher_program,
            std::vector<std::string>{"--launch", "sh", "-c",
                                     before + ": > '" + ready.string() + "'; " + after},
            std::vector<std::string>{"PATH=/usr/bin:/bin", "TMPDIR=" + temporary.path().string(),
                                     "ZUVO_AGENT_CONNECTION=" + connection("Bearer " + endpoint->token())});
        // Null stands for a launcher that did not start or whose command did not reach its mark in
        // 20 seconds; callers assert on the pointer before using it.
        if (!launcher->started() ||
            !testing::eventually([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(20))) {
            return nullptr;
        }
        // The mark lies in the same folder as the launch folder, so it has to go before a test can
        // check that nothing is left.
        std::filesystem::remove(ready);
        return launcher;
    }

    [[nodiscard]] bool temporary_is_empty() const { return std::filesystem::is_empty(temporary.path()); }

    testing::TemporaryFolder temporary;
    std::unique_ptr<McpEndpoint> endpoint;
};

TEST_F(LaunchMode, TheCommandReachesTheToolsInTheSameSession) {
    // The shell finds zuvo through the folder the launcher puts first in PATH. The closing exit 7
    // gives a status that neither zuvo call would produce by succeeding, so it must have come from
    // the shell.
    const ProgramRun run = launch({"sh", "-c",
                                   "zuvo tools; zuvo search --query hello --max-results 5; "
                                   "printf '%s\\n' \"$ZUVO_AGENT_CONNECTION\"; exit 7"});
    EXPECT_EQ(run.status, 7) << run.err;
    EXPECT_EQ(run.err, "");
    // The command's record is the launcher's own with the name in lower case, followed by the
    // session id and the protocol version. With these two the zuvo calls can join the open session
    // instead of starting one.
    const std::string child_record =
        R"({"url":")" + endpoint->url() + R"(","headers":[{"name":"authorization","value":"Bearer )" +
        endpoint->token() + R"("},{"name":"mcp-session-id","value":")" + endpoint->session_id() +
        R"("},{"name":"mcp-protocol-version","value":"2025-06-18"}]})";
    // nlohmann::json keeps object keys sorted, so inputSchema is printed before name and
    // max_results before query, whatever order SetUp wrote them in.
    EXPECT_EQ(
        run.out,
        R"([{"inputSchema":{"properties":{"max_results":{},"query":{"type":"string"}}},"name":"search"}])"
        "\nfound\n" +
            child_record + "\n");

    const auto requests = endpoint->requests();
    std::vector<std::string> bodies;
    for (const auto& request : requests) {
        bodies.push_back(request.body);
    }
    // The first two bodies come from the launcher. `zuvo tools` sends one tools/list; `zuvo
    // search` sends another, since it needs the schema to build its arguments, and then the call.
    // The option --max-results has become the field max_results.
    EXPECT_EQ(
        bodies,
        (std::vector<std::string>{
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"zuvo-agent-command","version":"1"},"protocolVersion":"2025-06-18"}})",
            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})",
            R"({"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}})",
            R"({"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}})",
            R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"max_results":5,)"
            R"("query":"hello"},"name":"search"}})",
        }));
    // Fatal because requests[1] is read next.
    ASSERT_EQ(requests.size(), 5U);
    const auto& notification = requests[1].headers;
    EXPECT_NE(std::ranges::find(notification, std::pair<std::string, std::string>{"mcp-session-id",
                                                                                  endpoint->session_id()}),
              notification.end());
    EXPECT_NE(std::ranges::find(notification,
                                std::pair<std::string, std::string>{"mcp-protocol-version", "2025-06-18"}),
              notification.end());
    for (const auto& request : requests) {
        // A notification has no result to return and is answered with 202; a request that gets a
        // result is answered with 200.
        EXPECT_EQ(request.status, request.body.find("notifications/") == std::string::npos ? 200 : 202);
    }
    EXPECT_TRUE(temporary_is_empty());
}

TEST_F(LaunchMode, TheCommandGetsOnlyTheStandardStreamsAndAPathWithoutEmptyEntries) {
    // $$ is the shell's own process id, so ls lists the descriptors of the command and not its
    // own. One leaked by the launcher would show up as an extra line.
    const ProgramRun run =
        launch({"sh", "-c", "ls /proc/$$/fd; printf '%s\\n' \"$PATH\"; readlink \"$(command -v zuvo)\""},
               "::/usr/bin::/bin:");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string folder_prefix = temporary.path().string() + "/.tmp";
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> split;
        std::size_t at = 0;
        while (at < run.out.size()) {
            const std::size_t end = run.out.find('\n', at);
            split.push_back(run.out.substr(at, end - at));
            at = end + 1;
        }
        return split;
    }();
    // Three descriptors, then PATH, then the target of the zuvo link.
    ASSERT_EQ(lines.size(), 5U) << run.out;
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], "1");
    EXPECT_EQ(lines[2], "2");
    // The inherited "::/usr/bin::/bin:" must come out as the launch folder followed by
    // ":/usr/bin:/bin". An empty entry would make a shell search the current directory.
    EXPECT_TRUE(lines[3].starts_with(folder_prefix)) << lines[3];
    EXPECT_TRUE(lines[3].ends_with(":/usr/bin:/bin")) << lines[3];
    EXPECT_EQ(lines[3].find("::"), std::string::npos);
    // zuvo in the launch folder is a link to the launcher itself, so one binary serves both as
    // launcher and as tool client.
    EXPECT_EQ(lines[4], std::filesystem::canonical(launcher_program).string());
    EXPECT_TRUE(temporary_is_empty());
}

TEST_F(LaunchMode, ExitCodesAndSignalsPassThrough) {
    // A command that dies of a signal is reported the way a shell does it: SIGTERM is 15, which
    // gives 143. The 255 case covers the top of the exit code range.
    const std::vector<std::pair<std::vector<std::string>, int>> cases{
        {{"true"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
        {{"/bin/sh", "-c", "exit 255"}, 255},
    };
    for (const auto& [command, status] : cases) {
        SCOPED_TRACE(command.back());
        // Without a shared session an endpoint takes one initialize only.
        auto fresh = McpEndpoint::start();
        ASSERT_TRUE(fresh);
        endpoint = std::move(*fresh);
        EXPECT_EQ(launch(command).status, status);
    }
    EXPECT_TRUE(temporary_is_empty());
}

TEST_F(LaunchMode, ATerminationReachesTheCommandAndTheFolderStillGoes) {
    // Status 9 can only come from the trap, whereas a command killed outright would give 143. The
    // sleeps are short because a shell runs a trap only once its foreground command has ended.
    const auto launcher = running_launcher("trap 'exit 9' TERM; ", "while :; do sleep 0.05; done");
    ASSERT_TRUE(launcher);
    launcher->signal(testing::Signal::Terminate);
    EXPECT_EQ(launcher->wait_for_exit(std::chrono::seconds(20)), 9);
    EXPECT_TRUE(temporary_is_empty());
}

// A launcher killed with its command cannot remove its folder; the next launch does, and leaves
// a ".tmp" folder that is not a launch folder alone.
TEST_F(LaunchMode, AFolderAKilledLaunchLeftIsRemovedByTheNextLaunch) {
    auto shared = McpEndpoint::start(true);  // launches side by side
    ASSERT_TRUE(shared) << shared.error();
    endpoint = std::move(*shared);
    std::filesystem::create_directories(temporary.path() / ".tmpOTHERS");
    // Like a launch folder this one has the ".tmp" prefix and an entry named zuvo, but here zuvo
    // is a plain file.
    testing::write_file(temporary.path() / ".tmpOTHERS" / "zuvo", "not a link");
    // exec puts sleep in the shell's place, so the command is a single process, and it must still
    // be running when the launch beside it looks for abandoned folders.
    const auto launcher = running_launcher("", "exec sleep 10");
    ASSERT_TRUE(launcher);
    const auto folders = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives no fixed order, so the names are sorted before they are
        // compared.
        std::ranges::sort(names);
        return names;
    };
    // The living launch's folder is not taken for an abandoned one.
    const auto beside = launch({"true"});
    EXPECT_EQ(beside.status, 0) << beside.err;
    // These are .tmpOTHERS and the living launch's folder; the launch beside it has already
    // removed its own.
    EXPECT_EQ(folders().size(), 2u);
    launcher->signal(testing::Signal::Kill);
    // Waits until the killed launcher has really ended, so that the next launch cannot find it
    // still alive.
    launcher->wait_for_exit(std::chrono::seconds(20));
    EXPECT_EQ(launch({"true"}).status, 0);
    // The last launch has removed two folders, the abandoned one and its own.
    EXPECT_EQ(folders(), std::vector<std::string>{".tmpOTHERS"});
}

// The command notes the signal it got and then dies of it, so the program ends with 128 + N
// (and only after removing the folder, which it could not do had the signal ended it instead).
TEST_F(LaunchMode, AnInterruptOrAHangUpReachesTheCommandWhoseDeathByItIsTheExitCode) {
    // SIGINT is 2 and SIGHUP is 1, which gives the statuses 130 and 129.
    const struct {
        testing::Signal signal;
        std::string name;
        int status;
    } cases[] = {
        {testing::Signal::Interrupt, "INT", 128 + 2},
        {testing::Signal::HangUp, "HUP", 128 + 1},
    };
    const std::filesystem::path ready = temporary.path() / "ready";
    const std::filesystem::path got = temporary.path() / "got";
    for (const auto& sent : cases) {
        SCOPED_TRACE(sent.name);
        auto fresh = McpEndpoint::start();
        ASSERT_TRUE(fresh);
        endpoint = std::move(*fresh);
        // The handler writes the signal's name to `got`, restores the default action and sends the
        // signal to its own shell again, so the shell dies of it instead of exiting normally. The
        // ready mark is made only after the trap is set; a signal sent earlier would kill the
        // shell without leaving a note.
        const std::string script = "trap 'printf " + sent.name + " > \"" + got.string() + "\"; trap - " +
                                   sent.name + "; kill -" + sent.name + " $$' " + sent.name + "; : > '" +
                                   ready.string() + "'; while :; do sleep 0.05; done";
        testing::ChildProcess launcher(
            launcher_program, {"--launch", "sh", "-c", script},
            {"PATH=/usr/bin:/bin", "TMPDIR=" + temporary.path().string(),
             "ZUVO_AGENT_CONNECTION=" + connection("Bearer " + endpoint->token())});
        ASSERT_TRUE(launcher.started());
        ASSERT_TRUE(
            testing::eventually([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(20)));
        launcher.signal(sent.signal);
        EXPECT_EQ(launcher.wait_for_exit(std::chrono::seconds(20)), sent.status);
        // The exit status alone would not show that the command's handler ran; the note does.
        EXPECT_EQ(testing::read_file(got), sent.name);
        // Both marks must go before the folder is checked. A ready mark left over would also end
        // the next round's wait at once, before that round's trap is set.
        std::filesystem::remove(ready);
        std::filesystem::remove(got);
        EXPECT_TRUE(temporary_is_empty());
    }
}

TEST_F(LaunchMode, RefusalsLeaveNothingBehind) {
    struct Refusal {
        std::string name;
        std::vector<std::string> command;
        // Empty: the failure to send to the endpoint's url.
        std::string message;
        // How far the launch got: 0 means it was refused before contacting the endpoint, 1 that it
        // failed at initialize, 2 that the session was opened and the command was refused
        // afterwards.
        std::size_t requests;
        McpFault fault = McpFault::None;
    };
    // The program is looked up only once the session is open, which is why a bad word still costs
    // two requests while a missing command costs none. "/bin/" ends in a slash and so has no file
    // name.
    const std::vector<Refusal> refusals{
        {"no command", {}, "A command is required", 0},
        {"empty word", {""}, "program path has no file name", 2},
        {"folder word", {"/bin/"}, "program path has no file name", 2},
        {"not on the path", {"no-such-program-here"}, "program not found", 2},
        {"missing file", {"/no/such/program"}, "No such file or directory (os error 2)", 2},
        {"session id of 70,000 bytes", {"true"}, "", 1, McpFault::HugeSessionId},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        auto fresh = McpEndpoint::start();
        ASSERT_TRUE(fresh);
        // An unshared endpoint takes a single initialize, so each case needs its own, and its
        // request count starts from zero.
        endpoint = std::move(*fresh);
        endpoint->set_fault(refusal.fault);
        const std::string message = refusal.message.empty()
                                        ? "error sending request for url (" + endpoint->url() + ")"
                                        : refusal.message;
        const ProgramRun run = launch(refusal.command);
        EXPECT_EQ(run.err, "Zuvo agent command: " + message + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(endpoint->requests().size(), refusal.requests);
        EXPECT_TRUE(temporary_is_empty());
    }
}

TEST_F(LaunchMode, AFolderThatCannotBeMadeIsNamedInTheFailure) {
    // TMPDIR names a folder that does not exist, so making the launch folder inside it must fail.
    const std::string missing = (temporary.path() / "gone").string();
    const ProgramRun run =
        testing::run_program(launcher_program, {"zuvo-agent-command", "--launch", "true"},
                             {{"PATH", "/usr/bin:/bin"},
                              {"TMPDIR", missing},
                              {"ZUVO_AGENT_CONNECTION", connection("Bearer " + endpoint->token())}});
    // A pattern is needed because the six characters after ".tmp" differ from run to run.
    EXPECT_TRUE(
        std::regex_match(run.err, std::regex("Zuvo agent command: No such file or directory \\(os error 2\\) "
                                             "at path \"" +
                                             missing + "/\\.tmp[A-Za-z0-9]{6}\"\n")))
        << run.err;
    EXPECT_EQ(run.status, 1);
    // Also shows that the launcher did not create the missing parent folder.
    EXPECT_TRUE(temporary_is_empty());
}

TEST_F(LaunchMode, ASessionIsRequiredBeforeAnythingIsMade) {
    endpoint->set_withhold_session(true);
    const ProgramRun run = launch({"sh", "-c", "echo started"});
    EXPECT_EQ(run.err, "Zuvo agent command: The agent connection did not provide a session\n");
    EXPECT_EQ(run.out, "");
    // Without a session id the launcher stops right after initialize: it sends no initialized
    // notification and never starts the command.
    EXPECT_EQ(endpoint->methods(), std::vector<std::string>{"initialize"});
    EXPECT_TRUE(temporary_is_empty());
}

TEST_F(LaunchMode, AHeaderOutsideAsciiStartsNothing) {
    // The second value holds an é, two bytes above 0x7F in UTF-8. The command's record cannot
    // carry it, and the empty output shows that the command did not run.
    const ProgramRun run =
        launch_with(nlohmann::json{{"url", endpoint->url()},
                                   {"headers",
                                    {{{"name", "Authorization"}, {"value", "Bearer " + endpoint->token()}},
                                     {{"name", "x-note"}, {"value", "caf\xC3\xA9"}}}}}
                        .dump(),
                    {"sh", "-c", "echo started"});
    EXPECT_EQ(run.err, "Zuvo agent command: failed to convert header to a str\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(temporary_is_empty());
}

TEST_F(LaunchMode, ARecordHeaderCannotDoubleTheClientsOwn) {
    const ProgramRun run =
        launch_with(nlohmann::json{{"url", endpoint->url()},
                                   {"headers",
                                    {{{"name", "Authorization"}, {"value", "Bearer " + endpoint->token()}},
                                     {{"name", "Content-Type"}, {"value", "text/plain"}},
                                     {{"name", "Host"}, {"value", "elsewhere"}},
                                     {{"name", "Content-Length"}, {"value", "1"}}}}}
                        .dump(),
                    {"sh", "-c", "printf '%s' \"$ZUVO_AGENT_CONNECTION\""});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto child = nlohmann::json::parse(run.out);
    // The command's record keeps these headers with their values, names in lower case and order
    // unchanged; index 0 is the authorization header.
    EXPECT_EQ(child["headers"][1], (nlohmann::json{{"name", "content-type"}, {"value", "text/plain"}}));
    EXPECT_EQ(child["headers"][2], (nlohmann::json{{"name", "host"}, {"value", "elsewhere"}}));
    for (const auto& request : endpoint->requests()) {
        std::size_t content_types = 0;
        for (const auto& [name, value] : request.headers) {
            // Counts both spellings, so a record header sent next to the client's own would give
            // 2.
            content_types += name == "Content-Type" || name == "content-type" ? 1 : 0;
        }
        EXPECT_EQ(content_types, 1U);
        EXPECT_EQ(request.status, request.body.find("notifications/") == std::string::npos ? 200 : 202);
    }
}

}  // namespace
}  // namespace zuvo::agent_command
