/*
 * Most tests drive a headless shell through string streams: JSON lines go in as calls, `run` hands
 * each one to a lambda that answers it, and the lines written out are compared in order. Others
 * test line parsing, bounded reading and the callback scan directly, with no shell involved. The
 * last test calls the window methods without running the loop at all.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "platform/shell/headless/bounded_line.hpp"
#include "platform/shell/headless/headless_shell.hpp"
#include "platform/shell/headless/ipc_line.hpp"
#include "platform/shell/headless/line_callback.hpp"

namespace zuvo::platform::shell::headless {
namespace {

using namespace std::chrono_literals;

// Parses each output line on its own; a line that is not complete JSON makes `parse` throw, which
// fails the test that called this.
std::vector<nlohmann::json> lines_of(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// A line plays a plugin frame's bridge with `frame`; without it the call is the application's page.
TEST(HeadlessShell, ALineNamesThePluginFrameItComesFrom) {
    EXPECT_EQ(read_ipc_line(R"({"cmd":"c","callback":1,"frame":"ab12"})")->plugin_frame, "ab12");
    // Only a top-level `frame` counts. A page can put anything in its payload, so the same key
    // there must leave the call marked as the application's own.
    EXPECT_EQ(read_ipc_line(R"({"cmd":"c","callback":1,"payload":{"frame":"ab12"}})")->plugin_frame,
              std::nullopt);
    // A `frame` of the wrong type makes the whole line malformed; it does not fall back to being a
    // call without a frame.
    EXPECT_EQ(read_ipc_line(R"({"cmd":"c","callback":1,"frame":7})").error().reason,
              "Malformed IPC message: `frame` must be a string");
}

// The value keeps a repeated key's last value; the argument it was repeated in travels beside it.
TEST(HeadlessShell, ALineNotesTheArgumentsWhoseTextRepeatsAKey) {
    // A repeat is listed under the top-level payload argument that contains it, however deep it
    // lies. In the third case `z` repeats inside `y` before the second `x` is reached, so `b` is
    // reported with `z`. Repeats within `options` are not listed.
    const struct {
        const char* line;
        json::RepeatedArguments repeated;
    } cases[] = {
        {R"({"cmd":"c","callback":1,"payload":{"a":1,"b":{"x":1}}})", {}},
        {R"({"cmd":"c","callback":1,"payload":{"a":1,"a":2}})", {{"a", "duplicate field `a`"}}},
        {R"({"cmd":"c","callback":1,"payload":{"b":[{"x":1,"y":{"z":1,"z":2},"x":3}]}})",
         {{"b", "duplicate field `z`"}}},
        {R"({"cmd":"c","callback":1,"options":{"o":1,"o":2},"payload":{}})", {}},
    };
    for (const auto& each : cases) {
        const auto message = read_ipc_line(each.line);
        // An ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(message) << each.line;
        EXPECT_EQ(message->repeated_arguments, each.repeated) << each.line;
    }
    const auto last = read_ipc_line(R"({"cmd":"c","callback":1,"payload":{"a":1,"a":2}})");
    EXPECT_EQ(std::get<nlohmann::json>(last->payload), nlohmann::json({{"a", 2}}));
}

// Covers three fates of a call: answered inside the handler, answered by work posted to the loop,
// and never answered. The input ends right after the third line, so the loop has to outlive its
// input for the posted answer to be written.
TEST(HeadlessShell, RunsCallsOnItsLoopAndKeepsAnswersWaitingUntilTheGraceEnds) {
    std::istringstream input(
        "{\"cmd\":\"answer_now\",\"callback\":1,\"window\":\"huddle\"}\n"
        "   \n"
        "{\"cmd\":\"answer_later\",\"callback\":2}\n"
        "{\"cmd\":\"never\",\"callback\":3}\n");
    std::ostringstream output;
    HeadlessShell shell(input, output, 200ms);
    // The window has to exist before the loop runs, as the first call's handler dereferences what
    // `find_window` returns for it.
    ASSERT_TRUE(shell.create_window({"huddle", "huddle.html", "Huddle", {520, 560}, {360, 400}, true, true}));
    std::vector<std::string> labels;
    std::optional<CallAnswer> later;
    const int status = shell.run([&](IpcCall call) {
        // The first line names its window, so both labels are "huddle"; the other two name none
        // and fall back to "main".
        labels.push_back(call.message.webview_label + "/" + call.message.window_label);
        if (call.message.command == "answer_now") {
            call.take_answer().succeed(shell.find_window(call.message.window_label)->webview_labels);
        } else if (call.message.command == "answer_later") {
            // Answered from the loop later on, as a task finishing would.
            auto answer = std::make_shared<CallAnswer>(call.take_answer());
            // The shared pointer keeps the answer alive after this handler returns, until the
            // posted work has run.
            shell.post_to_main_thread([answer] { answer->fail("later"); });
        }
        // "never" is dropped unanswered.
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(labels, (std::vector<std::string>{"huddle/huddle", "main/main", "main/main"}));
    // The blank input line yields neither a call nor an error line, and the dropped call still
    // gets an answer, with the shell's own text.
    const std::vector<nlohmann::json> expected = {
        {{"callback", 1}, {"ok", {"huddle"}}},
        {{"callback", 2}, {"err", "later"}},
        {{"callback", 3}, {"err", stopped_before_answer_text}},
    };
    EXPECT_EQ(lines_of(output.str()), expected);
}

// Written text goes into the line as it is, key order and all; a value is written compact with
// its keys in ascending byte order, and a plain string stays a JSON string.
TEST(HeadlessShell, PutsWrittenTextIntoTheLineUnchangedAndWritesValuesInKeyOrder) {
    // Each command exercises one form of content: text that is already JSON, a JSON value, and a
    // plain string that merely looks like JSON.
    std::istringstream input(R"({"cmd":"written","callback":1})"
                             "\n"
                             R"({"cmd":"value","callback":2})"
                             "\n"
                             R"({"cmd":"text","callback":3})"
                             "\n");
    std::ostringstream output;
    HeadlessShell shell(input, output, 200ms);
    const int status = shell.run([&](IpcCall call) {
        const EventChannel channel(call.page, 7);
        if (call.message.command == "written") {
            // The event is sent before the answer is given, and the output must keep that order.
            channel.send(json::WrittenJson(R"({"type":"ended","error":null})"));
            call.take_answer().succeed(json::WrittenJson(R"({"status":"ready","catalog":{"z":[],"a":1}})"));
        } else if (call.message.command == "value") {
            // `nlohmann::json` objects sort their keys, so `error` comes out before `type`
            // although it is listed second here.
            channel.send(nlohmann::json{{"type", "ended"}, {"error", nullptr}});
            call.take_answer().succeed(
                nlohmann::json{{"status", "ready"}, {"catalog", {{"z", 0}, {"a", 1}}}});
        } else {
            call.take_answer().fail(R"({"not":"text"})");
        }
    });
    EXPECT_EQ(status, 0);
    // Compared as raw text and not through `lines_of`, since parsing would hide the key order and
    // spacing being tested. The written catalog keeps `z` before `a`, the value's catalog has `a`
    // before `z`, and the string in `err` has its quotes escaped.
    EXPECT_EQ(output.str(), std::string(R"({"channel":7,"event":{"type":"ended","error":null}})"
                                        "\n"
                                        R"({"callback":1,"ok":{"status":"ready","catalog":{"z":[],"a":1}}})"
                                        "\n"
                                        R"({"channel":7,"event":{"error":null,"type":"ended"}})"
                                        "\n"
                                        R"({"callback":2,"ok":{"catalog":{"a":1,"z":0},"status":"ready"}})"
                                        "\n"
                                        R"({"callback":3,"err":"{\"not\":\"text\"}"})"
                                        "\n"));
}

// With a limit of 5, `12345` fits exactly, while `123456` is reported as too long with its first 5
// bytes kept. The rest of that line is consumed, so the next read yields the empty line and not a
// stray `6`. A last line without a newline still counts as a line, and reading past the end keeps
// giving End with the string emptied.
TEST(BoundedLine, KeepsLinesUpToTheLimitAndOnlyTheOpeningOfLongerOnes) {
    std::istringstream input("12345\n123456\n\nlast");
    std::string line;
    const struct {
        LineRead read;
        std::string line;
    } expected[] = {{LineRead::Line, "12345"}, {LineRead::TooLong, "12345"}, {LineRead::Line, ""},
                    {LineRead::Line, "last"},  {LineRead::End, ""},          {LineRead::End, ""}};
    for (const auto& each : expected) {
        EXPECT_EQ(read_bounded_line(input, line, 5), each.read) << each.line;
        EXPECT_EQ(line, each.line);
    }
}

TEST(HeadlessShell, ALineLongerThanAnyMessageIsRefusedUnderItsCallbackAndTheNextOneRead) {
    // The body alone fills the limit, so the JSON around it is what pushes both upload lines over.
    const std::string body(largest_ipc_line, 'x');
    // Callback 7 stands before the body and so within the kept opening; callback 8 stands after
    // it. The short third line shows that reading resumes at the next line boundary.
    std::istringstream input(R"({"cmd":"upload","callback":7,"payload":{"body":")" + body + "\"}}\n" +
                             R"({"payload":{"body":")" + body + R"("},"cmd":"upload","callback":8})" + "\n" +
                             "{\"cmd\":\"answer_now\",\"callback\":1}\n");
    std::ostringstream output;
    HeadlessShell shell(input, output, 200ms);
    const int status = shell.run([&](IpcCall call) { call.take_answer().succeed(call.message.command); });
    EXPECT_EQ(status, 0);
    const std::string too_long =
        "Malformed IPC message: the line exceeds " + std::to_string(largest_ipc_line) + " bytes";
    // A callback after the opening cannot be read.
    const std::vector<nlohmann::json> expected = {
        {{"callback", 7}, {"err", too_long}},
        {{"callback", nullptr}, {"err", too_long}},
        {{"callback", 1}, {"ok", "answer_now"}},
    };
    EXPECT_EQ(lines_of(output.str()), expected);
}

// A 50 MiB upload in base64 is well within the longest line.
TEST(HeadlessShell, ALineOfTwentyMebibytesIsReadAsAMessage) {
    // `20 << 20` is 20,971,520 bytes; the handler answers with the length it received, which shows
    // that the body arrived whole.
    const std::string body(20 << 20, 'A');
    std::istringstream input(R"({"cmd":"google_request","callback":5,"payload":{"body":")" + body + "\"}}\n");
    std::ostringstream output;
    HeadlessShell shell(input, output, 200ms);
    shell.run([&](IpcCall call) {
        const auto& payload = std::get<nlohmann::json>(call.message.payload);
        call.take_answer().succeed(payload["body"].get<std::string>().size());
    });
    EXPECT_EQ(lines_of(output.str()), (std::vector<nlohmann::json>{{{"callback", 5}, {"ok", 20 << 20}}}));
}

// The openings are cut at various points, as a bounded read would leave them. In the third case
// the nested 4 is passed over because it sits at depth 2, and 5 is taken. The list case has a
// callback only inside an array element, so nothing is found.
TEST(LineCallback, IsReadFromTheOutermostObjectOnly) {
    const std::pair<std::string_view, std::optional<CallbackId>> cases[] = {
        {R"({"cmd":"c","callback":12,"payload":{"b":"xx)", 12},
        {R"(  { "callback" : 3 , "cmd")", 3},
        {R"({"payload":{"callback":4},"callback":5,)", 5},
        {R"({"cmd":""callback":6","callback":7})", 7},
        {R"({"list":[{"callback":8}],"x":"y)", std::nullopt},
        {R"({"cmd":"c","callback":12)", std::nullopt},  // the number may go on
        {R"({"callback":-1,)", std::nullopt},
        {R"({"callback":"9",)", std::nullopt},
        {R"(["callback",10])", std::nullopt},
        {R"({"cmd":"c","payload":{"body":"xx)", std::nullopt},
    };
    for (const auto& [opening, callback] : cases) {
        EXPECT_EQ(callback_in_line_opening(opening), callback) << opening;
    }
}

// The grace here is 10 s, but the exit request ends the loop with the status it was given, and the
// answer made just before it is still written.
TEST(HeadlessShell, AnExitRequestEndsTheLoopWithItsStatus) {
    // Never destroyed, not even at exit: the reader may still be at it when the loop ends, and
    // after the test has returned.
    static std::istringstream& input = *new std::istringstream("{\"cmd\":\"restart\",\"callback\":1}\n");
    std::ostringstream output;
    HeadlessShell shell(input, output, 10s);
    const int status = shell.run([&](IpcCall call) {
        call.take_answer().succeed(nullptr);
        shell.request_exit(LoopEnd::Restart, restart_exit_status);
    });
    EXPECT_EQ(status, restart_exit_status);
    EXPECT_EQ(lines_of(output.str()), (std::vector<nlohmann::json>{{{"callback", 1}, {"ok", nullptr}}}));

    // Once the loop has returned, posted work is dropped unrun and lets go of what it holds.
    auto held = std::make_shared<int>(0);
    // A weak pointer observes the value without owning it. `held` is moved into the posted work
    // below, so that work becomes the sole owner and the pointer expires only if the work is
    // really destroyed.
    const std::weak_ptr<int> watch = held;
    bool ran = false;
    shell.post_to_main_thread([&ran, held = std::move(held)] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zuvo::platform::shell::headless

namespace zuvo::platform::shell::headless {
namespace {

// Follows one window through creation, changes, a refused close and its destruction. The main
// window is there from the start, without being created.
TEST(HeadlessShell, KeepsARecordOfTheWindowsItMadeUntilTheyAreDestroyed) {
    std::istringstream input;
    std::ostringstream output;
    HeadlessShell shell(input, output, 0ms);
    EXPECT_TRUE(shell.find_window(main_window_label));
    EXPECT_FALSE(shell.find_window("huddle"));
    EXPECT_EQ(shell.hide_window("huddle").error(), window_not_found_text);

    const WindowRequest request{"huddle", "huddle.html", "Huddle", {520, 560}, {360, 400}, true, false};
    ASSERT_TRUE(shell.create_window(request));
    // A label can be in use only once, so the same request fails the second time.
    EXPECT_FALSE(shell.create_window(request));
    EXPECT_EQ(shell.find_window("huddle")->webview_labels, std::vector<std::string>{"huddle"});
    auto record = shell.window_record("huddle");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->request.title, "Huddle");
    // The window starts hidden, so the later check for `visible` proves that `show_window` changed
    // it.
    EXPECT_FALSE(record->visible);

    ASSERT_TRUE(shell.set_window_inner_size("huddle", {880, 560}));
    ASSERT_TRUE(shell.set_window_minimum_inner_size("huddle", {720, 400}));
    ASSERT_TRUE(shell.show_window("huddle"));
    ASSERT_TRUE(shell.focus_window("huddle"));
    // The size was set to 880 by 560 and reads back as the same number of physical pixels because
    // the scale factor is 1.0.
    EXPECT_EQ(shell.window_inner_size("huddle"), (PhysicalSize{880, 560}));
    EXPECT_EQ(shell.window_scale_factor("huddle"), 1.0);
    // Fetched again, because the record read earlier does not follow later changes.
    record = shell.window_record("huddle");
    EXPECT_TRUE(record->visible);
    EXPECT_EQ(record->minimum_inner_size, (LogicalSize{720, 400}));
    EXPECT_EQ(record->focused, 1u);

    // A kept close request leaves the window; an unkept one destroys it, and each destruction
    // handler runs once, after the window is gone.
    bool keep = true;
    std::vector<std::string> heard;
    // The handler captures `keep` by reference, so changing the variable later alters the decision
    // without registering another handler.
    ASSERT_TRUE(shell.on_window_close_requested("huddle", [&] {
        heard.push_back("close");
        return keep ? CloseDecision::KeepOpen : CloseDecision::Close;
    }));
    for (const std::string name : {"first", "second"}) {
        // `name` is captured by value because the handler runs after this loop has ended, when the
        // loop variable no longer exists.
        ASSERT_TRUE(shell.on_window_destroyed("huddle", [&, name] {
            heard.push_back(name + (shell.find_window("huddle") ? " while there" : " after"));
        }));
    }
    ASSERT_TRUE(shell.request_window_close("huddle"));
    EXPECT_TRUE(shell.find_window("huddle"));
    keep = false;
    ASSERT_TRUE(shell.request_window_close("huddle"));
    EXPECT_FALSE(shell.window_record("huddle"));
    // Two close requests give two "close" entries, but only the second destroys the window. The
    // destruction handlers then run in the order they were registered, and each finds the window
    // already gone.
    EXPECT_EQ(heard, (std::vector<std::string>{"close", "close", "first after", "second after"}));
    EXPECT_EQ(shell.destroy_window("huddle").error(), window_not_found_text);
}

}  // namespace
}  // namespace zuvo::platform::shell::headless
