// The terminal commands through `zuvo --ipc-stdio`: every argument check with its text, and live
// shells in their pseudo-terminals, from their first prompt to the end of Zuvo.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "app/terminal/terminal_texts.hpp"
#include "core/crypto/hashing.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "testing/child_process.hpp"
#include "testing/ipc_session.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::terminal {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const std::string channel_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
// 5 + 58 = 63 characters, the exact length the check asks for, with q being a letter of the bech32
// alphabet.
const std::string npub = "npub1" + std::string(58, 'q');

// Builds a context that passes, with one field changed. A discarded value removes the key, while
// nullptr stays in as a JSON null, so the tests can tell an absent field from a null one.
Json context_with(const std::string& key, const Json& value) {
    Json context{{"channelId", channel_id},
                 {"channelName", "general"},
                 {"npub", npub},
                 {"relayUrl", "wss://relay.zuvo.test"}};
    if (value.is_discarded()) {
        context.erase(key);
    } else {
        context[key] = value;
    }
    return context;
}

Json valid_context() {
    return context_with("channelName", "general");
}

// What read_until gathered. The exit code stays null unless ended is true, so a read that stopped
// on its text or on the time limit carries none.
struct Transcript {
    std::string output;
    bool ended = false;
    Json exit_code;
};

class TerminalIpc : public ::testing::Test {
protected:
    // Static because the session member calls it while the fixture is still being constructed. The
    // shell is fixed to /bin/sh so that the tests do not depend on the user's own.
    static platform::Environment environment_of(const std::filesystem::path& folder) {
        auto environment = zuvo::testing::private_zuvo_environment(folder);
        environment["SHELL"] = "/bin/sh";
        // Zuvo's own variables stay out of the shell.
        environment["ZUVO_ACCOUNTS_URL"] = "https://accounts.zuvo.test";
        return environment;
    }

    // Folds the answer into one value that a test can compare: the bare ok value on success, an
    // object with only err on refusal. A command with nothing to return thus equals Json(nullptr).
    Json call(const std::string& command, const Json& payload) {
        const auto answered = session.call(next_callback++, command, payload);
        if (!answered) {
            return "no answer to " + command;
        }
        return answered->contains("ok") ? (*answered)["ok"] : Json{{"err", (*answered)["err"]}};
    }

    // A failure is recorded here without stopping the test, and the empty string then goes on as
    // the owner.
    std::string new_owner() {
        const Json owner = call("terminal_create_owner", Json::object());
        EXPECT_TRUE(owner.is_string()) << owner;
        return owner.is_string() ? owner.get<std::string>() : "";
    }

    std::string spawn(const std::string& owner, int columns = 80, int rows = 24) {
        const Json id =
            call("terminal_spawn",
                 {{"owner", owner}, {"context", valid_context()}, {"cols", columns}, {"rows", rows}});
        EXPECT_TRUE(id.is_string()) << id;
        return id.is_string() ? id.get<std::string>() : "";
    }

    void write(const std::string& owner, const std::string& id, const std::string& data) {
        EXPECT_EQ(call("terminal_write", {{"owner", owner}, {"id", id}, {"data", data}}), Json(nullptr));
    }

    // Reads until the output so far satisfies `done`, the terminal ends, or the limit passes.
    Transcript read_until(const std::string& owner, const std::string& id,
                          const std::function<bool(const std::string&)>& done,
                          std::chrono::seconds limit = 15s) {
        Transcript transcript;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The predicate is asked before each read and sees all output so far, so a text split over
        // two reads is still found, and one already satisfied costs no read. The limit is looked
        // at only between reads.
        while (std::chrono::steady_clock::now() < deadline && !done(transcript.output)) {
            const Json read = call("terminal_read", {{"owner", owner}, {"id", id}});
            // An error answer has no output key; reading on would only repeat the failure until
            // the limit.
            if (!read.is_object() || !read.contains("output")) {
                ADD_FAILURE() << read;
                break;
            }
            // The output travels as base64 because a terminal can write bytes that are not valid
            // UTF-8, which a JSON string cannot carry.
            const auto bytes = text::base64_decode(read["output"].get<std::string>());
            EXPECT_TRUE(bytes);
            transcript.output.append(bytes->begin(), bytes->end());
            // Checked after the append, so output that arrives together with the end is kept.
            if (read["ended"].get<bool>()) {
                transcript.ended = true;
                transcript.exit_code = read["exitCode"];
                break;
            }
        }
        return transcript;
    }

    Transcript read_until_text(const std::string& owner, const std::string& id, const std::string& text) {
        return read_until(owner, id,
                          [&](const std::string& output) { return output.find(text) != std::string::npos; });
    }

    // The number a marker line of the shell's own output names ("FG 1234"), looked for in all
    // that the terminal has written so far; the shell's echo of the command line names no number,
    // since the command writes `$$`.
    int pid_after(const std::string& owner, const std::string& id, const std::string& marker) {
        const std::regex pattern(marker + " ([0-9]+)");
        // A read takes output away from the terminal, so what one call took must be kept for the
        // next. If the search for SH also received the BG line, the later search for BG finds it
        // here and reads nothing.
        std::string& seen = m_seen[id];
        const auto transcript = read_until(
            owner, id, [&](const std::string& output) { return std::regex_search(seen + output, pattern); });
        seen += transcript.output;
        std::smatch matched;
        if (!std::regex_search(seen, matched, pattern)) {
            ADD_FAILURE() << "no " << marker << " in " << seen;
            return -1;
        }
        return std::stoi(matched[1].str());
    }

    // Polls every 20 ms. The process is looked at before the clock, so one that has already ended
    // counts as ended whatever the limit.
    static bool ends_within(int process_id, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (zuvo::testing::process_is_running(process_id)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The folder must be declared before the session, whose environment is built from its path.
    // Members are destroyed in reverse, so the session goes first.
    zuvo::testing::TemporaryFolder folder;
    zuvo::testing::IpcSession session{{"--ipc-stdio"}, environment_of(folder.path())};
    // Each request takes a fresh number, by which its answer is told from the others.
    std::uint64_t next_callback = 1;
    std::map<std::string, std::string> m_seen;
};

// The requests are written as text because a Json object cannot hold the same key twice.
TEST_F(TerminalIpc, AKeyGivenTwiceIsRefusedByTheArgumentsDecoder) {
    const std::string context = valid_context().dump();
    // Dropping the opening brace of the valid context and putting a new start before it gives an
    // object with channelId first as x and then as the real id.
    const std::string twice_in_context = "{\"channelId\":\"x\"," + context.substr(1);
    const struct {
        std::string payload;
        std::string error;
    } cases[] = {
        {R"({"owner":"o","context":)" + twice_in_context + R"(,"cols":80,"rows":24})",
         "invalid args `context` for command `terminal_spawn`: duplicate field `channelId`"},
        {R"({"owner":"o","owner":"p","context":)" + context + R"(,"cols":80,"rows":24})",
         "invalid args `owner` for command `terminal_spawn`: duplicate field `owner`"},
        {R"({"owner":"o","context":)" + context + R"(,"cols":80,"rows":24,"rows":25})",
         "invalid args `rows` for command `terminal_spawn`: duplicate field `rows`"},
    };
    for (const auto& each : cases) {
        const std::uint64_t callback = next_callback++;
        session.send_text(R"({"cmd":"terminal_spawn","callback":)" + std::to_string(callback) +
                          R"(,"payload":)" + each.payload + "}");
        // A missing answer becomes an empty object and then an empty text, so it fails the
        // comparison instead of throwing.
        EXPECT_EQ(session.answer(callback).value_or(Json::object()).value("err", ""), each.error)
            << each.payload;
    }
    // The same context given once reaches the owner check.
    EXPECT_EQ(
        call("terminal_spawn", {{"owner", "o"}, {"context", valid_context()}, {"cols", 80}, {"rows", 24}}),
        Json({{"err", std::string(owner_unknown_text)}}));
}

// The owner is never registered, so a request that passes the context and size checks shows it by
// reaching the owner error, and no shell is started for the table.
TEST_F(TerminalIpc, ArgumentsAreCheckedInOrderWithTheirTexts) {
    const Json owner_unknown = {{"err", std::string(owner_unknown_text)}};
    const Json dimensions = {{"err", std::string(dimensions_text)}};
    const Json bad_uuid = {{"err", std::string(invalid_channel_uuid_text)}};
    const Json bad_thread = {{"err", std::string(invalid_thread_id_text)}};
    const Json bad_npub = {{"err", std::string(invalid_npub_text)}};
    const Json bad_url = {{"err", std::string(relay_url_form_text)}};
    // The marker that makes context_with remove the key.
    const Json absent = Json::value_t::discarded;
    // The length is in bytes: 56 characters, of which the two en dashes take three bytes each in
    // UTF-8, so 54 + 6 = 60.
    EXPECT_EQ(dimensions_text.size(), 60u);

    // The channel id without its hyphens, one of several accepted spellings, next to upper case,
    // braces and the urn:uuid: prefix.
    const std::string uuid_digits = "6ba7b8109dad41d180b400c04fd430c8";
    // The part before the padding is 22 characters, so the whole is exactly 2048 and passes. The
    // case that adds one more letter makes 2049 and is refused.
    const std::string long_url = "wss://relay.zuvo.test/" + std::string(2048 - 22, 'a');
    // Limits are tried on both sides, such as a name of 1024 and 1025 bytes. The npub cases end in
    // b, i, o, 1 or a capital Q, none of which is in the lower-case bech32 alphabet. The last case
    // breaks both the channel id and the size, and the id error must win.
    const struct {
        Json context;
        int columns;
        int rows;
        Json answer;
    } cases[] = {
        // Contexts that pass reach the owner, which is not registered.
        {valid_context(), 80, 24, owner_unknown},
        {context_with("channelId", uuid_digits), 80, 24, owner_unknown},
        {context_with("channelId", "6BA7B810-9DAD-41D1-80B4-00C04FD430C8"), 80, 24, owner_unknown},
        {context_with("channelId", "{" + channel_id + "}"), 80, 24, owner_unknown},
        {context_with("channelId", "urn:uuid:" + channel_id), 80, 24, owner_unknown},
        {context_with("channelId", std::string(35, 'a')), 80, 24, bad_uuid},
        {context_with("channelName", std::string(1024, 'n')), 80, 24, owner_unknown},
        {context_with("channelName", ""), 80, 24, owner_unknown},
        {context_with("channelName", std::string(1025, 'n')),
         80,
         24,
         {{"err", std::string(channel_name_too_long_text)}}},
        {context_with("threadId", absent), 80, 24, owner_unknown},
        {context_with("threadId", nullptr), 80, 24, owner_unknown},
        {context_with("threadId", ""), 80, 24, bad_thread},
        {context_with("threadId", std::string(64, 'F')), 80, 24, owner_unknown},
        {context_with("threadId", std::string(63, 'f')), 80, 24, bad_thread},
        {context_with("npub", "npub1" + std::string(57, 'q') + "b"), 80, 24, bad_npub},
        {context_with("npub", "npub1" + std::string(57, 'q') + "i"), 80, 24, bad_npub},
        {context_with("npub", "npub1" + std::string(57, 'q') + "o"), 80, 24, bad_npub},
        {context_with("npub", "npub1" + std::string(57, 'q') + "1"), 80, 24, bad_npub},
        {context_with("npub", "npub1" + std::string(57, 'q') + "Q"), 80, 24, bad_npub},
        {context_with("npub", "npub1" + std::string(57, 'q')), 80, 24, bad_npub},
        // The checksum is not verified.
        {context_with("npub", "npub1" + std::string(57, 'q') + "p"), 80, 24, owner_unknown},
        {context_with("relayUrl", long_url), 80, 24, owner_unknown},
        {context_with("relayUrl", long_url + "a"), 80, 24, {{"err", std::string(relay_url_too_long_text)}}},
        {context_with("relayUrl", "not a url"), 80, 24, {{"err", std::string(invalid_relay_url_text)}}},
        {context_with("relayUrl", "wss://relay.zuvo.test/?"), 80, 24, bad_url},
        {context_with("relayUrl", "wss://relay.zuvo.test/#"), 80, 24, bad_url},
        {context_with("relayUrl", "wss://relay.\tzuvo.test/"), 80, 24, bad_url},
        {context_with("relayUrl", "wss://relay.zuvo.test/\xC2\x85"), 80, 24, bad_url},
        {context_with("relayUrl", "https://relay.zuvo.test"), 80, 24, bad_url},
        {context_with("relayUrl", "wss://ada@relay.zuvo.test"), 80, 24, bad_url},
        {context_with("relayUrl", "wss://:secret@relay.zuvo.test"), 80, 24, bad_url},
        {context_with("relayUrl", "WSS://relay.zuvo.test:4443/socket"), 80, 24, owner_unknown},
        {context_with("relayUrl", "ws://relay.zuvo.test"), 80, 24, owner_unknown},
        // Sizes, after the context.
        {valid_context(), 1, 24, dimensions},
        {valid_context(), 501, 24, dimensions},
        {valid_context(), 80, 0, dimensions},
        {valid_context(), 80, 301, dimensions},
        {valid_context(), 2, 1, owner_unknown},
        {valid_context(), 500, 300, owner_unknown},
        {context_with("channelId", "x"), 1, 0, bad_uuid},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(call("terminal_spawn", {{"owner", "not-an-owner"},
                                          {"context", entry.context},
                                          {"cols", entry.columns},
                                          {"rows", entry.rows}}),
                  entry.answer)
            << entry.context.dump().substr(0, 160) << " " << entry.columns << "x" << entry.rows;
    }

    // A width of 70000 is refused with an error that names cols, not with the dimensions text that
    // 501 gets below.
    const Json decoded =
        call("terminal_resize", {{"owner", "o"}, {"id", "t"}, {"cols", 70000}, {"rows", 24}});
    ASSERT_TRUE(decoded.contains("err")) << decoded;
    EXPECT_NE(decoded["err"], dimensions["err"]);
    EXPECT_NE(decoded["err"].get<std::string>().find("cols"), std::string::npos) << decoded;

    const Json unknown = {{"err", std::string(terminal_unknown_text)}};
    // The size is checked before the terminal is looked up: 501 columns gives the size error
    // although the terminal does not exist, and the smallest allowed size, 2 by 1, gets as far as
    // the lookup.
    EXPECT_EQ(call("terminal_resize", {{"owner", "o"}, {"id", "t"}, {"cols", 501}, {"rows", 24}}),
              dimensions);
    EXPECT_EQ(call("terminal_resize", {{"owner", "o"}, {"id", "t"}, {"cols", 2}, {"rows", 1}}), unknown);
    // Exactly 1 MiB passes the size check and reaches the lookup, which does not know the
    // terminal.
    EXPECT_EQ(call("terminal_write", {{"owner", "o"}, {"id", "t"}, {"data", std::string(1048576, 'x')}}),
              unknown);
    // UTF-8 bytes are counted, not characters: 349,526 three-byte characters are 1,048,578 bytes.
    std::string wide;
    // One character fewer would be 1,048,575 bytes and fit, so this is the smallest count of such
    // characters that goes over.
    for (int index = 0; index < 349526; ++index) {
        wide += "\u20ac";
    }
    EXPECT_EQ(call("terminal_write", {{"owner", "o"}, {"id", "t"}, {"data", wide}}),
              (Json{{"err", std::string(input_too_large_text)}}));
    EXPECT_EQ(call("terminal_write", {{"owner", "o"}, {"id", "t"}, {"data", std::string(1048577, 'x')}}),
              (Json{{"err", std::string(input_too_large_text)}}));
    EXPECT_EQ(call("terminal_read", {{"owner", "o"}, {"id", "t"}}), unknown);
    // Closing what does not exist succeeds, unlike reading it, so a caller may close twice.
    EXPECT_EQ(call("terminal_close", {{"owner", "o"}, {"id", "t"}}), Json(nullptr));
    EXPECT_EQ(call("terminal_close_owner", {{"owner", "o"}}), Json(nullptr));
}

TEST_F(TerminalIpc, TheShellRunsInATerminalOfTheSizeAskedAndEndsWithItsExitCode) {
    const std::string owner = new_owner();
    const std::string sized = spawn(owner, 80, 24);
    // stty prints rows before columns, so the 80 by 24 terminal shows up as 24 80.
    write(owner, sized, "stty size; tty; echo \"$TERM\"; exit 3\n");
    // The predicate never holds, so the reading goes on until the shell ends or the limit passes.
    const auto transcript = read_until(owner, sized, [](const std::string&) { return false; });
    EXPECT_TRUE(transcript.ended) << transcript.output;
    EXPECT_EQ(transcript.exit_code, 3) << transcript.output;
    EXPECT_NE(transcript.output.find("24 80"), std::string::npos) << transcript.output;
    EXPECT_NE(transcript.output.find("/dev/pts/"), std::string::npos) << transcript.output;
    EXPECT_NE(transcript.output.find("xterm-256color"), std::string::npos) << transcript.output;
    // Once ended, every read answers the end again, written in its own key order.
    const std::uint64_t callback = next_callback++;
    // Sent by hand so that the raw answer line can be compared. A parsed Json object sorts its
    // keys and would hide the order in which they were written.
    session.send({{"cmd", "terminal_read"},
                  {"callback", callback},
                  {"payload", {{"owner", owner}, {"id", sized}}},
                  {"window", "main"}});
    EXPECT_EQ(session.answer_line(callback), "{\"callback\":" + std::to_string(callback) +
                                                 ",\"ok\":{\"output\":\"\",\"ended\":true,\"exitCode\":3}}");

    const std::string resized = spawn(owner);
    // The terminal starts at the default 80 by 24, so 30 100 in the output can only come from this
    // resize.
    EXPECT_EQ(call("terminal_resize", {{"owner", owner}, {"id", resized}, {"cols", 100}, {"rows", 30}}),
              Json(nullptr));
    write(owner, resized, "stty size\n");
    EXPECT_NE(read_until_text(owner, resized, "30 100").output.find("30 100"), std::string::npos);
    // Closing the owner takes its remaining terminal with it. After the answer the terminal is
    // unknown and the owner can open no other.
    EXPECT_EQ(call("terminal_close_owner", {{"owner", owner}}), Json(nullptr));
    EXPECT_EQ(call("terminal_read", {{"owner", owner}, {"id", resized}}),
              (Json{{"err", std::string(terminal_unknown_text)}}));
    EXPECT_EQ(
        call("terminal_spawn", {{"owner", owner}, {"context", valid_context()}, {"cols", 80}, {"rows", 24}}),
        (Json{{"err", std::string(owner_unknown_text)}}));
}

TEST_F(TerminalIpc, TheShellHoldsOnlyItsTerminalAndTheConversationsVariables) {
    const std::string owner = new_owner();
    const std::string id = spawn(owner);
    // The shell joins DO and NE into DONE, while its echo of the command line still shows the
    // quotes between them. Waiting for DONE therefore finds the output and not the echo.
    write(owner, id, "ls -l /proc/$$/fd; env; echo DO\"\"NE\n");
    const std::string output = read_until_text(owner, id, "DONE").output;
    std::istringstream lines(output);
    int descriptors = 0;
    for (std::string line; std::getline(lines, line);) {
        // Each open descriptor is listed as a link, such as 0 -> /dev/pts/4, and the four
        // characters of the arrow are skipped to get the target.
        if (const auto arrow = line.find(" -> "); arrow != std::string::npos) {
            ++descriptors;
            // The terminal, by its own name or as the controlling terminal that a shell with job
            // control opens for itself.
            std::string target = line.substr(arrow + 4);
            if (target.ends_with('\r')) {
                target.pop_back();  // the terminal ends its lines with CR LF
            }
            EXPECT_TRUE(target.starts_with("/dev/pts/") || target == "/dev/tty") << line;
        }
    }
    // Standard input, output and error at least; without this the loop would pass on a listing
    // that never came.
    EXPECT_GE(descriptors, 3) << output;
    for (const std::string& variable :
         {"ZUVO_CHANNEL_ID=" + channel_id, "ZUVO_NPUB=" + npub,
          std::string("ZUVO_RELAY_URL=wss://relay.zuvo.test"), std::string("TERM=xterm-256color"),
          std::string("COLORTERM=truecolor")}) {
        EXPECT_NE(output.find(variable), std::string::npos) << variable;
    }
    // The fixture sets this variable in Zuvo's own environment, so finding it here would mean it
    // leaked into the shell. The thread variable is missing because the context has no thread.
    EXPECT_EQ(output.find("ZUVO_ACCOUNTS_URL"), std::string::npos);
    EXPECT_EQ(output.find("ZUVO_THREAD_ID"), std::string::npos);
    EXPECT_EQ(call("terminal_close", {{"owner", owner}, {"id", id}}), Json(nullptr));
}

TEST_F(TerminalIpc, AMebibyteOfInputArrivesWhole) {
    const std::string owner = new_owner();
    const std::string id = spawn(owner);
    // Raw mode passes the bytes on without line editing or line length limits, and -echo keeps
    // them out of the output. READY is printed after the switch, and head ends after exactly
    // 1,048,576 bytes, so the checksum follows by itself.
    write(owner, id,
          "stty raw -echo; echo RE\"\"ADY; head -c 1048576 > received; stty sane; sha256sum received\n");
    // Input sent before this point could still be handled under the old terminal settings, so the
    // test stops here if READY never came.
    ASSERT_NE(read_until_text(owner, id, "READY").output.find("READY"), std::string::npos);

    // A fixed seed gives the same input on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
    std::string input(1048576, ' ');
    for (char& character : input) {
        character = letters[random() % letters.size()];
    }
    write(owner, id, input);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    // Comparing the digest avoids reading a mebibyte back. A changed or reordered byte gives
    // another digest, and a lost one leaves head waiting so that no digest comes.
    const std::string digest = text::hex_encode(crypto::sha256(std::span(bytes, input.size())));
    EXPECT_NE(read_until_text(owner, id, digest).output.find(digest), std::string::npos);
    EXPECT_EQ(call("terminal_close", {{"owner", owner}, {"id", id}}), Json(nullptr));
}

TEST_F(TerminalIpc, ClosingEndsTheShellAndItsForegroundJobButNotAJobThatIgnoresHangUps) {
    const std::string owner = new_owner();
    const std::string id = spawn(owner);
    // The background job ignores hang-ups through nohup. The foreground job ignores them too,
    // since an ignored signal stays ignored across exec, so a hang-up alone cannot end it. The
    // single quotes leave $$ to the inner shell, and exec keeps its process id, so the FG number
    // names the sleep itself.
    write(owner, id,
          "echo SH $$; nohup sleep 1000 >/dev/null 2>&1 & echo BG $!; "
          "sh -c 'echo FG $$; trap \"\" HUP; exec sleep 1000'\n");
    const int shell = pid_after(owner, id, "SH");
    const int background = pid_after(owner, id, "BG");
    const int foreground = pid_after(owner, id, "FG");
    // pid_after gives -1 on failure, and to POSIX kill that number means every process the caller
    // may signal. These checks end the test before such a number is used.
    ASSERT_GT(shell, 0);
    ASSERT_GT(foreground, 0);
    ASSERT_GT(background, 0);

    EXPECT_EQ(call("terminal_close", {{"owner", owner}, {"id", id}}), Json(nullptr));
    // The close does not wait for the processes, so they are given up to three seconds to go.
    EXPECT_TRUE(ends_within(shell, 3s));
    EXPECT_TRUE(ends_within(foreground, 3s));
    // Looked at once the shell and the foreground job are gone, so the close has had its effect by
    // then.
    EXPECT_TRUE(zuvo::testing::process_is_running(background));
    // The job would otherwise sleep on for 1000 seconds after the test.
    zuvo::testing::signal_process(background, zuvo::testing::Signal::Kill);
}

// Two terminals are left open on purpose, so that the exit has to end more than one.
TEST_F(TerminalIpc, NoShellOutlivesZuvo) {
    const std::string owner = new_owner();
    const std::string first = spawn(owner);
    const std::string second = spawn(owner);
    write(owner, first, "echo SH $$\n");
    write(owner, second, "echo SH $$\n");
    // Both shells print the same marker, but the kept output is held by terminal id, so the two
    // numbers do not mix.
    const int first_shell = pid_after(owner, first, "SH");
    const int second_shell = pid_after(owner, second, "SH");
    // The end of its input is what makes Zuvo exit; no terminal is closed first.
    session.close_input();
    // Ten seconds leaves ample room for the two seconds of grace that the terminals share at exit.
    EXPECT_TRUE(session.wait_for_exit(10s));
    EXPECT_TRUE(ends_within(first_shell, 1s));
    EXPECT_TRUE(ends_within(second_shell, 1s));
}

}  // namespace
}  // namespace zuvo::app::terminal
