// Long-running processes through the test host, started from a plugin's frame, with their events
// read from the channel the call handed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/child_process.hpp"
#include "testing/held_lock.hpp"
#include "testing/installed_plugins.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::plugin_host {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The trailing "sh" becomes the script's $0, so arguments added by a spawn start at $1. With
// {"hello", "7"} the "run" script below sees $1 as hello and $2 as 7.
Json shell_process(const std::string& id, const std::string& script) {
    return {{"id", id}, {"program", "sh"}, {"args", {"-c", script, "sh"}}};
}

Json process_manifest(const std::string& id, Json processes) {
    return {
        {"id", id}, {"name", "Sample"}, {"apiVersion", 1}, {"host", {{"processes", std::move(processes)}}}};
}

// A script the test puts where the application keeps its bundled programs.
void write_program(const std::filesystem::path& file, const std::string& script) {
    // The stream creates the file but not its folders, so a missing "bin" has to be made first.
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary and closes at the end of this statement. Linux refuses to execute
    // a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << script << "\n";
    // A new file has no execute bit, and the host must be able to start the script directly.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Each test gets a fresh folder and host, so handles start at 0 and the tests can name them as
// plain numbers. install() has to run before a spawn, because it sets the revision and frame that
// the payload and the message carry. After a page load the test must open a new frame itself and
// store it in m_frame.
class HostProcessesOverIpc : public ::testing::Test {
protected:
    // With a resource folder of the test's own, or with none.
    explicit HostProcessesOverIpc(bool resources = true)
        : m_host(m_folder / "host",
                 {{"ZUVO_X", "leaked"},
                  {"NOSTR_Y", "leaked"},
                  {"zuvo_lower", "kept"},
                  {"KEEP_ME", "inherited"},
                  {"ZUVO_TEST_RESOURCE_FOLDER", resources ? resources_folder().string() : ""}}) {}

    // The constructor calls this while it is still initialising m_host. That works because it
    // reads nothing but m_folder, which is already built by then.
    std::filesystem::path resources_folder() const { return m_folder / "resources"; }

    // The frame is opened for the revision just installed, so the two members belong together and
    // are replaced together.
    void install(Json processes) {
        m_revision = m_host.install(process_manifest(m_id, std::move(processes)));
        m_frame = m_host.open_frame(m_id, m_revision);
    }

    // Sends the spawn with a fresh channel; the channel.
    std::uint64_t send_spawn(std::uint64_t callback, const std::string& process_id,
                             Json extra = Json::object()) {
        // A new channel per spawn keeps the events of one process apart from those of another,
        // even when two run at once.
        const std::uint64_t channel = m_next_channel++;
        Json payload = {{"id", m_id},
                        {"revision", m_revision},
                        {"processId", process_id},
                        {"args", Json::array()},
                        {"onEvent", {{"channel", channel}}}};
        // A case's `{}` is a null Json, not an empty object.
        if (extra.is_object()) {
            // update() replaces whole top-level keys: {"args", {"mine"}} takes the place of the
            // empty list, while "id" and "revision" stay as set above.
            payload.update(extra);
        }
        // Sends without waiting for the answer, so a test can act while the spawn is still
        // pending. spawn() is this plus the wait.
        m_host.session().send({{"cmd", "plugin_host_process_spawn"},
                               {"callback", callback},
                               {"frame", m_frame},
                               {"payload", payload}});
        return channel;
    }

    // The answer holds either "ok" with the handle or "err" with a text. The channel is filled in
    // both cases, so it proves nothing about a started process.
    struct Spawned {
        Json answer;
        std::uint64_t channel = 0;
    };
    Spawned spawn(const std::string& process_id, Json extra = Json::object()) {
        const std::uint64_t callback = m_next_callback++;
        const std::uint64_t channel = send_spawn(callback, process_id, std::move(extra));
        return {answer_of(callback), channel};
    }

    // The answer without its callback, as InstalledPluginHost::call gives it.
    Json answer_of(std::uint64_t callback, std::chrono::milliseconds limit = 20s) {
        // An answer that misses the limit can be asked for again under the same callback, as the
        // lookup test does with 300 ms first and the full limit later.
        auto answer = m_host.session().answer(callback, limit);
        if (!answer) {
            // A plain string equals no real answer, so a timeout fails the comparison with a
            // readable text, and a test can also expect the silence itself.
            return Json("no answer");
        }
        // Without the callback, tests can compare the whole answer with a literal such as {"ok",
        // 0}, which also catches unexpected extra fields.
        answer->erase("callback");
        return *answer;
    }

    // Speaks for the plugin's current frame. Tests that want to speak as the application's own
    // page use m_host.call without a frame instead.
    Json call(const std::string& command, Json payload) {
        return m_host.call(command, std::move(payload), m_frame);
    }

    // Every event up to and with "exit": stdout and stderr joined, and the exit event.
    struct Output {
        std::string out;
        std::string err;
        Json exit;
        std::vector<Json> events;
    };
    // The 20 s limit applies to each event, not to the whole run. If it passes, the loop ends with
    // exit still null, so a comparison with an expected exit event fails instead of hanging.
    Output until_exit(std::uint64_t channel) {
        Output output;
        while (auto event = m_host.session().event(channel, 20s)) {
            output.events.push_back(*event);
            if ((*event)["type"] == "stdout") {
                output.out += (*event)["data"].get<std::string>();
            } else if ((*event)["type"] == "stderr") {
                output.err += (*event)["data"].get<std::string>();
            } else {
                // Whatever is neither stdout nor stderr ends the reading, so an event of an
                // unexpected type lands here and shows up in the comparison.
                output.exit = *event;
                break;
            }
        }
        return output;
    }

    // Must stay above m_host: members are built in this order, and the host's folder and variables
    // come from m_folder. Destruction runs in reverse, so the host goes before its folder.
    testing::TemporaryFolder m_folder;
    testing::InstalledPluginHost m_host;
    std::string m_id = "demo.processes";
    std::string m_revision;
    std::string m_frame;
    std::uint64_t m_next_callback = 1000000;
    std::uint64_t m_next_channel = 1;
};

TEST_F(HostProcessesOverIpc, OutputEnvironmentAndFolderReachThePage) {
    // Two missing levels, so the case that uses it needs parent folders created as well as the
    // last one.
    const auto made = m_folder / "made" / "below";
    // The octal escapes are broken UTF-8 on purpose. "split" sends the two bytes of one character
    // 0.2 s apart, "invalid" sends a byte that never occurs in UTF-8, and "cut" ends after the
    // first byte of a two-byte character. "short" cuts a three-byte and a four-byte sequence
    // before their last byte, then sends an encoded surrogate.
    install(Json::array(
        {shell_process("run", "printf %s \"$1\"; exit \"${2:-0}\""),
         shell_process("env",
                       "printf '%s|' \"${ZUVO_X-none}\" \"${NOSTR_Y-none}\" "
                       "\"${zuvo_lower-none}\" \"${KEEP_ME-none}\" \"${SET_ME-none}\""),
         shell_process("pwd", "pwd"), shell_process("split", "printf '\\303'; sleep 0.2; printf '\\251'"),
         shell_process("invalid", "printf 'a\\377b'"), shell_process("cut", "printf 'a\\303'"),
         shell_process("short", "printf 'a\\342\\202b\\360\\237\\230c\\355\\240\\200d'"),
         shell_process("err", "echo oops >&2; exit 3")}));
    struct Case {
        const char* name;
        const char* process;
        Json extra;
        std::string out;
        std::string err;
        Json code;
    };
    // In the environment case the capital ZUVO_ and NOSTR_ names are gone, while zuvo_lower stays
    // because the prefix match respects case. A null value removes KEEP_ME although it was
    // inherited. An incomplete character in the middle becomes a replacement character, but at the
    // end of the output it is dropped, so "cut" gives just "a".
    const Case cases[] = {
        {"arguments in order", "run", {{"args", {"hello", "7"}}}, "hello", "", 7},
        {"application variables removed, env applied",
         "env",
         {{"env", {{"KEEP_ME", nullptr}, {"SET_ME", "set"}}}},
         "none|none|kept|none|set|",
         "",
         0},
        {"tilde folder", "pwd", {{"cwd", "~"}}, (m_folder / "host" / "home").string() + "\n", "", 0},
        {"missing folder created", "pwd", {{"cwd", made.string()}}, made.string() + "\n", "", 0},
        {"a character split between reads", "split", {}, "\xc3\xa9", "", 0},
        {"a lone invalid byte",
         "invalid",
         {},
         "a\xef\xbf\xbd"
         "b",
         "",
         0},
        {"sequences cut short, one replacement each; a surrogate one per byte",
         "short",
         {},
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"
         "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
         "d",
         "",
         0},
        {"a character cut off at the end", "cut", {}, "a", "", 0},
        {"standard error and code 3", "err", {}, "", "oops\n", 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto spawned = spawn(test.process, test.extra);
        // The handle rises from case to case, so the check asks for "ok" without a number.
        // Stopping here on a refusal avoids waiting 20 s for events.
        ASSERT_TRUE(spawned.answer.contains("ok")) << spawned.answer;
        const Output output = until_exit(spawned.channel);
        EXPECT_EQ(output.out, test.out);
        EXPECT_EQ(output.err, test.err);
        EXPECT_EQ(output.exit, Json({{"type", "exit"}, {"code", test.code}}));
    }
    EXPECT_TRUE(std::filesystem::is_directory(made));
}

TEST_F(HostProcessesOverIpc, RefusalsStartNothingAndUseNoHandle) {
    install(Json::array({shell_process("run", "exit 0")}));
    // Parentheses turn the vector into an array of 257 strings, one more than the accepted number
    // tried at the end of the test.
    const Json too_many_arguments(std::vector<std::string>(257, "x"));
    struct Case {
        const char* name;
        const char* process;
        Json extra;
        std::string error;
    };
    // The NUL case passes the length 3 explicitly, since a plain literal would end at the NUL and
    // become a valid "a". The cases share one host, so a handle wasted by a refusal would show in
    // the handle expected after the loop.
    const Case cases[] = {
        {"undeclared", "other", {}, "Process is not declared"},
        {"257 arguments", "run", {{"args", too_many_arguments}}, "Invalid process arguments"},
        {"a NUL in an argument", "run", {{"args", {std::string("a\0b", 3)}}}, "Invalid process arguments"},
        {"an empty name", "run", {{"env", {{"", "x"}}}}, "Invalid environment variable"},
        {"a name with =", "run", {{"env", {{"A=B", "x"}}}}, "Invalid environment variable"},
        {"the loader's preload",
         "run",
         {{"env", {{"LD_PRELOAD", "/tmp/x.so"}}}},
         "Invalid environment variable"},
        {"the loader's path",
         "run",
         {{"env", {{"LD_LIBRARY_PATH", "/tmp"}}}},
         "Invalid environment variable"},
        {"a relative folder", "run", {{"cwd", "relative/folder"}}, "The process directory must be absolute"},
        {"an empty folder", "run", {{"cwd", ""}}, "The process directory must be absolute"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(spawn(test.process, test.extra).answer, Json({{"err", test.error}}));
    }
    // 256 arguments are the largest accepted number. Handle 0 after nine refusals shows that none
    // of them consumed one.
    const auto first = spawn("run", {{"args", std::vector<std::string>(256, "x")}});
    EXPECT_EQ(first.answer, Json({{"ok", 0}}));
    // The first process is over before the next spawn, so the handle 1 that follows also shows
    // that a finished process's number is not given out again.
    until_exit(first.channel);
    EXPECT_EQ(spawn("run").answer, Json({{"ok", 1}}));
}

TEST_F(HostProcessesOverIpc, ExitComesLastAfterTheGroupIsDrained) {
    // The background sleep stays in the shell's group and holds its output open for 100 s, far
    // beyond the 20 s limit of until_exit. An exit event in time therefore means the host did not
    // wait for the sleep to finish.
    install(Json::array({shell_process("leaves", "echo $$; echo x >&2; sleep 100 & exit 3")}));
    const auto spawned = spawn("leaves");
    ASSERT_EQ(spawned.answer, Json({{"ok", 0}}));
    const Output output = until_exit(spawned.channel);
    EXPECT_EQ(output.err, "x\n");
    EXPECT_EQ(output.exit, Json({{"type", "exit"}, {"code", 3}}));
    EXPECT_EQ(output.events.back(), output.exit);
    // The script printed its own process id, which is also the id of the group it leads. stoi
    // stops at the line break.
    EXPECT_FALSE(testing::process_group_runs(std::stoi(output.out)));
}

TEST_F(HostProcessesOverIpc, WritesKillsAndTheirRefusals) {
    // The sleeper leaves a process outside its group holding its output for 2 s, so that it is
    // still ending when it is killed twice.
    install(Json::array({shell_process("cat", "cat"), shell_process("sleep", "setsid sleep 2 & sleep 100")}));
    // cat ends when its input ends, so the write with close set to true below is what lets it
    // finish with code 0.
    const auto cat = spawn("cat");
    ASSERT_EQ(cat.answer, Json({{"ok", 0}}));
    const Json handle = {{"id", m_id}, {"handle", 0}};
    auto write = [&](const std::string& data, bool close, const std::string& id = "demo.processes") {
        return call("plugin_host_process_write",
                    {{"id", id}, {"handle", 0}, {"data", data}, {"close", close}});
    };
    EXPECT_EQ(write("one ", false), Json({{"ok", nullptr}}));
    // 2^20 + 1 = 1,048,577 bytes, one over 1 MiB. The refusal is for the whole write: none of the
    // x's appear in the final output "one two".
    EXPECT_EQ(write(std::string((1 << 20) + 1, 'x'), false), Json({{"err", "Write is too large"}}));
    // Another plugin's id with a handle that does exist gets the same text as an unknown handle,
    // so the answer does not reveal that the process is there.
    EXPECT_EQ(write("x", false, "demo.other"), Json({{"err", "No such process"}}));
    EXPECT_EQ(call("plugin_host_process_kill", {{"id", "demo.other"}, {"handle", 0}}),
              Json({{"err", "No such process"}}));
    // The application's own page naming the plugin does not speak for its frame.
    EXPECT_EQ(m_host.call("plugin_host_process_kill", handle), Json({{"err", "No such process"}}));
    // The data goes through before the input closes, as "two" in the output shows.
    EXPECT_EQ(write("two", true), Json({{"ok", nullptr}}));
    EXPECT_EQ(write("three", false), Json({{"err", "The process input is closed"}}));
    const Output output = until_exit(cat.channel);
    EXPECT_EQ(output.out, "one two");
    EXPECT_EQ(output.exit, Json({{"type", "exit"}, {"code", 0}}));
    // Once the exit event has been delivered the handle is forgotten, unlike a process that is
    // still ending, where a second kill is answered with ok.
    EXPECT_EQ(call("plugin_host_process_kill", handle), Json({{"err", "No such process"}}));

    const auto sleeper = spawn("sleep");
    ASSERT_EQ(sleeper.answer, Json({{"ok", 1}}));
    const Json sleeper_handle = {{"id", m_id}, {"handle", 1}};
    EXPECT_EQ(call("plugin_host_process_kill", sleeper_handle), Json({{"ok", nullptr}}));
    EXPECT_EQ(call("plugin_host_process_kill", sleeper_handle), Json({{"ok", nullptr}}));
    EXPECT_EQ(until_exit(sleeper.channel).exit, Json({{"type", "exit"}, {"code", 1}}));
}

// A grandchild that starts a session of its own leaves the process's group and holds its output.
TEST_F(HostProcessesOverIpc, AGrandchildInASessionOfItsOwnEndsWithItsProcess) {
    enum class Ending { Exit, Kill, PageLoad, ApplicationKilled };
    // $! is the id of the background process, printed so the test can look for it from outside.
    // The 33 s outlast the wait of about 3 s below, so it cannot pass by running out. The 0.3 s
    // pause gives setsid time to leave the group before the shell exits.
    install(Json::array({shell_process("exits", "setsid sleep 33 & echo $!; sleep 0.3; exit 0"),
                         shell_process("stays", "setsid sleep 33 & echo $!; sleep 100")}));
    int handle = 0;
    // ApplicationKilled has to stay last, because nothing can be spawned in the session after it.
    // The handle counts on through the list, also across the page load.
    for (const auto ending : {Ending::Exit, Ending::Kill, Ending::PageLoad, Ending::ApplicationKilled}) {
        SCOPED_TRACE(static_cast<int>(ending));
        const auto spawned = spawn(ending == Ending::Exit ? "exits" : "stays");
        ASSERT_EQ(spawned.answer, Json({{"ok", handle}}));
        const auto printed = m_host.session().event(spawned.channel);
        ASSERT_TRUE(printed);
        const int grandchild = std::stoi((*printed)["data"].get<std::string>());
        switch (ending) {
            case Ending::Exit:
                EXPECT_EQ(until_exit(spawned.channel).exit, Json({{"type", "exit"}, {"code", 0}}));
                break;
            case Ending::Kill:
                EXPECT_EQ(call("plugin_host_process_kill", {{"id", m_id}, {"handle", handle}}),
                          Json({{"ok", nullptr}}));
                EXPECT_EQ(until_exit(spawned.channel).exit, Json({{"type", "exit"}, {"code", 1}}));
                break;
            case Ending::PageLoad:
                EXPECT_EQ(m_host.call("test_main_page_load", Json::object()), Json({{"ok", nullptr}}));
                // The load took the old frame away, and the next round's spawn needs one that may
                // act for the plugin.
                m_frame = m_host.open_frame(m_id, m_revision);
                break;
            case Ending::ApplicationKilled:
                m_host.session().kill();
                break;
        }
        // The grandchild may end slightly after the event or answer, so this polls up to 300 times
        // 10 ms instead of looking once.
        for (int look = 0; look < 300 && testing::process_is_running(grandchild); ++look) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(testing::process_is_running(grandchild));
        ++handle;
    }
}

TEST_F(HostProcessesOverIpc, APageLoadEndsProcessesWithoutAnExitEvent) {
    install(Json::array(
        {shell_process("sleep", "echo started; sleep 100"), shell_process("quick", "echo done")}));
    const auto sleeper = spawn("sleep");
    ASSERT_EQ(sleeper.answer, Json({{"ok", 0}}));
    // Waiting for this output makes sure the process really runs when the page load comes.
    EXPECT_EQ(m_host.session().event(sleeper.channel), Json({{"type", "stdout"}, {"data", "started\n"}}));
    EXPECT_EQ(m_host.call("test_main_page_load", Json::object()), Json({{"ok", nullptr}}));
    // The load took the plugin's frame with it: the frame the new page opens acts for the plugin.
    EXPECT_EQ(spawn("quick").answer, Json({{"err", "This page may not act for that plugin"}}));
    m_frame = m_host.open_frame(m_id, m_revision);
    const auto after = spawn("quick");
    // Handle 1, not 0 or 2: numbering goes on across a page load, and the refused spawn before it
    // took no number.
    ASSERT_EQ(after.answer, Json({{"ok", 1}}));
    EXPECT_EQ(until_exit(after.channel).exit, Json({{"type", "exit"}, {"code", 0}}));
    // Looked at last, after another process has run to its end, so a late exit event for the
    // sleeper had time to arrive.
    EXPECT_FALSE(m_host.session().event(sleeper.channel, 500ms));
}

TEST_F(HostProcessesOverIpc, ASpawnWaitingOnItsLookupDuringAPageLoadIsRefused) {
    install(Json::array({shell_process("run", "exit 0")}));
    std::filesystem::path lock_file;
    // The lock's place below the plugin home is found by name, so the test does not depend on the
    // folders in between.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(m_folder / "host" / "plugin-home")) {
        if (entry.path().filename() == "registry.lock") {
            lock_file = entry.path();
        }
    }
    ASSERT_FALSE(lock_file.empty());
    testing::HeldLock held(lock_file, testing::HeldLock::Mode::Exclusive);
    const std::uint64_t callback = m_next_callback++;
    // spawn() would block here until its limit, as the held lock keeps the answer back. Sending
    // alone leaves the test free to reload the page.
    send_spawn(callback, "run");
    // The silence shows that the spawn is waiting on the lock. Without this check the load could
    // come after an already answered spawn and test nothing.
    EXPECT_EQ(answer_of(callback, 300ms), Json("no answer"));
    EXPECT_EQ(m_host.call("test_main_page_load", Json::object()), Json({{"ok", nullptr}}));
    // Released after the load, so the lookup finishes for a page that no longer exists. An earlier
    // release would let the spawn succeed.
    held.release();
    EXPECT_EQ(answer_of(callback), Json({{"err", "The page reloaded"}}));
}

class HostProcessesWithoutResources : public HostProcessesOverIpc {
protected:
    // Passes false, so the host gets no resource folder from the test.
    HostProcessesWithoutResources() : HostProcessesOverIpc(false) {}
};

// The program is a path below the resource folder's "bin", not a command to search for, and no
// shell is put in front as in shell_process.
Json bundled_process(const std::string& id, const std::string& program, Json args) {
    return {{"id", id}, {"program", program}, {"args", std::move(args)}, {"bundled", true}};
}

// The extra braces around the header make "headers" an array with one object. This Json type sorts
// its keys, so "headers" is sent before "url"; the order with "url" first in the expected text
// below is the host's own.
const Json agent_connection_record = {{"url", "http://127.0.0.1:1/mcp"},
                                      {"headers", {{{"name", "Authorization"}, {"value", "Bearer t"}}}}};

TEST_F(HostProcessesOverIpc, AConnectionStartsTheProgramThroughTheAgentCommand) {
    write_program(resources_folder() / "bin" / "tool", "printf 'tool %s' \"$*\"");
    // Stands in for the real agent command and starts nothing. It prints its arguments one per
    // line, then the connection variable, then how many sockets it inherited.
    write_program(resources_folder() / "bin" / "zuvo-agent-command",
                  "printf '%s\\n' \"$@\"; printf '%s\\n' \"$ZUVO_AGENT_CONNECTION\"; "
                  "find /proc/$$/fd -lname 'socket:*' | wc -l");
    install(Json::array({bundled_process("tool", "tool", {"declared"}), shell_process("plain", "exit 0")}));
    const std::string tool = (resources_folder() / "bin" / "tool").string();
    struct Case {
        const char* name;
        const char* process;
        Json extra;
        std::string out;
    };
    // Declared arguments come before the page's. The record replaces the page's own
    // ZUVO_AGENT_CONNECTION, and the final 0 means no socket was passed on. A bundled program is
    // handed over as a full path, while "sh" stays as declared.
    const Case cases[] = {
        {"a bundled program alone", "tool", {{"args", {"mine"}}}, "tool declared mine"},
        {"through the agent command",
         "tool",
         {{"args", {"mine"}},
          {"mcp", agent_connection_record},
          {"env", {{"ZUVO_AGENT_CONNECTION", "the page's"}}}},
         "--launch\n" + tool + "\ndeclared\nmine\n" +
             R"({"url":"http://127.0.0.1:1/mcp","headers":[{"name":"Authorization","value":"Bearer t"}]})"
             "\n0\n"},
        {"a declared program as written, no headers",
         "plain",
         {{"mcp", {{"url", "http://x/mcp"}, {"headers", Json::array()}}}},
         "--launch\nsh\n-c\nexit 0\nsh\n{\"url\":\"http://x/mcp\",\"headers\":[]}\n0\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto spawned = spawn(test.process, test.extra);
        ASSERT_TRUE(spawned.answer.contains("ok")) << spawned.answer;
        const Output output = until_exit(spawned.channel);
        EXPECT_EQ(output.out, test.out);
        EXPECT_EQ(output.exit, Json({{"type", "exit"}, {"code", 0}}));
    }
}

TEST_F(HostProcessesWithoutResources, BundledProgramsAndTheAgentCommandNeedTheResourceFolder) {
    install(Json::array({bundled_process("tool", "tool", Json::array()), shell_process("plain", "exit 0")}));
    EXPECT_EQ(spawn("tool").answer, Json({{"err", "Could not start tool"}}));
    // "plain" itself needs no resources, but a connection needs the agent command, which is
    // bundled. The same process starts without "mcp" right after, with handle 0, as the two
    // refusals used none.
    EXPECT_EQ(spawn("plain", {{"mcp", agent_connection_record}}).answer, Json({{"err", "No app resources"}}));
    EXPECT_EQ(spawn("plain").answer, Json({{"ok", 0}}));
}

}  // namespace
}  // namespace zuvo::app::plugin_host
