/*
 * Runs the IPC programs as child processes, feeds them one JSON message per line and compares what
 * they print. A message is first checked for its form, then for access, and after that its command
 * is looked up and its arguments are read, so the error text tells how far a call got. Answers
 * carry the callback number of their call, because asynchronous commands finish in their own
 * order. The tests with the plain program cover refusals and real commands; those with the test
 * host control delays, channels and the wait after the input ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ipc_child.hpp"

namespace zuvo::app::assembly {
namespace {

using nlohmann::json;
using testing::ipc_test_host;
using testing::run_ipc_child;
using testing::zuvo_ipc_stdio;

// Pairs an input line with the parsed answer it must produce; the line doubles as the failure
// message.
struct ExpectedAnswer {
    const char* line;
    json answer;
};

// Each line is answered by one line; the answers of synchronous and quickly refused calls come
// in input order.
TEST(IpcStdio, AnswersRefusalsAndSmallCommandsLineByLine) {
    // A call without a window counts as coming from main: title_bar_double_click succeeds without
    // one and is refused for child-view, while huddle_window_action is refused without one.
    // Malformed lines echo the callback if it could be read, as with 16, and null otherwise, as
    // with -1. An unknown command is refused by the access check, whereas the notification
    // commands pass it and are then not found. The macOS messages make these expectations valid
    // for other platforms.
    const std::vector<ExpectedAnswer> cases = {
        {R"({"cmd":"notification_permission_state","callback":2})",
         {{"callback", 2}, {"err", "Command notification_permission_state not found"}}},
        {R"({"cmd":"request_notification_access","callback":3})",
         {{"callback", 3}, {"err", "Command request_notification_access not found"}}},
        {R"({"cmd":"no_such_command","callback":4})",
         {{"callback", 4}, {"err", "Command no_such_command not allowed by ACL"}}},
        {R"({"cmd":"huddle_window_update","callback":5,"window":"huddle","payload":{"id":"h","view":{}}})",
         {{"callback", 5}, {"err", "Command huddle_window_update not allowed by ACL"}}},
        {R"({"cmd":"file_download","callback":6,"window":"huddle"})",
         {{"callback", 6}, {"err", "Command file_download not allowed by ACL"}}},
        {R"({"cmd":"huddle_window_action","callback":7,"payload":{"id":"h","action":"close"}})",
         {{"callback", 7}, {"err", "Command huddle_window_action not allowed by ACL"}}},
        {R"({"cmd":"title_bar_double_click","callback":8,"window":"child-view"})",
         {{"callback", 8}, {"err", "Command title_bar_double_click not allowed by ACL"}}},
        {R"({"cmd":"title_bar_double_click","callback":9})", {{"callback", 9}, {"ok", nullptr}}},
        {R"({"cmd":"keep_awake_set","callback":10,"payload":{}})",
         {{"callback", 10},
          {"err",
           "invalid args `hold` for command `keep_awake_set`: command keep_awake_set missing required key "
           "hold"}}},
        {R"({"cmd":"keep_awake_set","callback":11,"payload":{"hold":null}})",
         {{"callback", 11},
          {"err",
           "invalid args `hold` for command `keep_awake_set`: invalid type: null, expected a boolean"}}},
        {R"({"cmd":"keep_awake_set","callback":12,"payload":{"hold":"yes"}})",
         {{"callback", 12},
          {"err",
           "invalid args `hold` for command `keep_awake_set`: invalid type: string \"yes\", expected a "
           "boolean"}}},
        {R"({"cmd":"keep_awake_set","callback":13,"payload":{"hold":true}})",
         {{"callback", 13}, {"err", "Keeping the computer awake is only available on macOS"}}},
        {R"({"cmd":"keep_awake_set","callback":14,"payload":{"hold":false}})",
         {{"callback", 14}, {"ok", nullptr}}},
        {R"({"cmd":"unread_indicator_set","callback":15,"payload":{"unread":true}})",
         {{"callback", 15}, {"err", "Dock badges are only available on macOS"}}},
        {"not json",
         {{"callback", nullptr},
          {"err", "Malformed IPC message: the line is not JSON: expected ident at line 1 column 2"}}},
        {R"(["cmd"])", {{"callback", nullptr}, {"err", "Malformed IPC message: expected a JSON object"}}},
        {R"({"cmd":"sign_out","callback":-1})",
         {{"callback", nullptr}, {"err", "Malformed IPC message: `callback` must be an unsigned integer"}}},
        {R"({"cmd":7,"callback":16})",
         {{"callback", 16}, {"err", "Malformed IPC message: `cmd` must be a string"}}},
        {R"({"cmd":"sign_out","callback":17,"window":1})",
         {{"callback", 17}, {"err", "Malformed IPC message: `window` must be a string"}}},
        {R"({"cmd":"sign_out","callback":18,"options":[]})",
         {{"callback", 18}, {"err", "Malformed IPC message: `options` must be an object"}}},
        {R"({"cmd":"title_bar_double_click","callback":19,"error":20})", {{"callback", 19}, {"ok", nullptr}}},
    };
    std::vector<std::string> input;
    for (const ExpectedAnswer& entry : cases) {
        input.push_back(entry.line);
    }
    const auto run = run_ipc_child(zuvo_ipc_stdio(), input);
    // Malformed and refused calls do not affect the exit status.
    EXPECT_EQ(run.exit_status, 0);
    // Must hold before the loop, which indexes both lists by the same position.
    ASSERT_EQ(run.lines.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(run.lines[index], cases[index].answer) << cases[index].line;
    }
}

TEST(IpcStdio, AsynchronousCommandsAnswerAfterTheInputEnds) {
    const auto run = run_ipc_child(zuvo_ipc_stdio(),
                                   {
                                       R"({"cmd":"legacy_communities","callback":1})",
                                       R"({"cmd":"dock_permission","callback":2,"payload":{}})",
                                       R"({"cmd":"dock_permission","callback":3,"payload":{"request":true}})",
                                   });
    EXPECT_EQ(run.exit_status, 0);
    // Keyed by callback, because the order in which these answers arrive is not fixed. An answer
    // that did not come shows up below as null and fails the comparison.
    std::map<std::uint64_t, json> answers;
    for (const json& line : run.lines) {
        answers[line.at("callback").get<std::uint64_t>()] = line;
    }
    EXPECT_EQ(answers[1], (json{{"callback", 1}, {"ok", json::array()}}));
    EXPECT_EQ(answers[2],
              (json{{"callback", 2},
                    {"err",
                     "invalid args `request` for command `dock_permission`: command dock_permission missing "
                     "required key request"}}));
    // Compared with callback 2, this shows that a complete payload gets past argument reading;
    // "unavailable" is then a normal result, not an error.
    EXPECT_EQ(answers[3], (json{{"callback", 3}, {"ok", "unavailable"}}));
}

TEST(IpcStdio, AnswersInOrderOfCompletion) {
    // The input order is the reverse of the expected one: delays of 400 and 150 milliseconds, then
    // an immediate answer. The 10,000 given to the host leaves the slowest call ample time to
    // finish after the input has ended.
    const auto run = run_ipc_child(
        ipc_test_host(10'000),
        {
            R"({"cmd":"test_answer_later","callback":1,"payload":{"milliseconds":400,"value":"slow"}})",
            R"({"cmd":"test_answer_later","callback":2,"payload":{"milliseconds":150,"value":"sooner"}})",
            R"({"cmd":"test_answer_now","callback":3,"payload":{"value":"at once"}})",
        });
    EXPECT_EQ(run.exit_status, 0);
    const std::vector<json> expected = {
        {{"callback", 3}, {"ok", "at once"}},
        {{"callback", 2}, {"ok", "sooner"}},
        {{"callback", 1}, {"ok", "slow"}},
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(IpcStdio, ChannelStreamsEventsInOrderBeforeTheAnswer) {
    // The first call passes its channel as an object and streams four events; the second passes
    // the bare number 9 and is refused while its arguments are read, before it can send any event.
    const auto run = run_ipc_child(
        ipc_test_host(10'000),
        {R"({"cmd":"test_stream_events","callback":5,"payload":{"onEvent":{"channel":9},"count":4}})",
         R"({"cmd":"test_stream_events","callback":6,"payload":{"onEvent":9,"count":1}})"});
    EXPECT_EQ(run.exit_status, 0);
    // The two calls run side by side; what matters is each one's own sequence.
    std::vector<json> streamed;
    std::vector<json> refused;
    // Event lines have no callback, so its presence is tested before its value is read; they go to
    // the streamed list together with the answer of call 5.
    for (const json& line : run.lines) {
        (line.contains("callback") && line["callback"] == 6 ? refused : streamed).push_back(line);
    }
    EXPECT_EQ(refused, (std::vector<json>{{{"callback", 6},
                                           {"err",
                                            "invalid args `onEvent` for command `test_stream_events`: "
                                            "expected a channel reference"}}}));
    std::vector<json> expected;
    for (std::uint64_t index = 0; index < 4; ++index) {
        expected.push_back({{"channel", 9}, {"event", {{"index", index}}}});
    }
    // The answer must come after the last event, and its value is the number of events sent.
    expected.push_back({{"callback", 5}, {"ok", 4}});
    EXPECT_EQ(streamed, expected);
}

TEST(IpcStdio, EndOfInputAnswersCallsStillRunningAfterTheGracePeriod) {
    // The host waits 300 milliseconds once the input has ended. The 50 millisecond call fits in;
    // the one of 60,000 is answered with an error instead of being waited for, so a page is not
    // left without a reply.
    const auto run = run_ipc_child(
        ipc_test_host(300),
        {R"({"cmd":"test_answer_later","callback":1,"payload":{"milliseconds":60000,"value":"never"}})",
         R"({"cmd":"test_answer_later","callback":2,"payload":{"milliseconds":50,"value":"in time"}})"});
    // Giving up on a running call still counts as a normal end of the process.
    EXPECT_EQ(run.exit_status, 0);
    const std::vector<json> expected = {
        {{"callback", 2}, {"ok", "in time"}},
        {{"callback", 1}, {"err", "Zuvo stopped before the command finished"}},
    };
    EXPECT_EQ(run.lines, expected);
}

// A process's messages reach the page as the process host wrote them: the tag
// first, then the text, unescaped beyond JSON's needs; an end without a code as null, a negative
// code with its sign.
TEST(IpcStdio, ProcessMessagesArriveAsWrittenWithTheirTagFirst) {
    // The first message is split over two literals but reaches the child as a single line, and
    // being raw literals they leave the backslash escapes for the child's JSON parser. The second
    // call leaves out the code and sends empty text.
    const auto run = run_ipc_child(
        ipc_test_host(10'000),
        {R"({"cmd":"test_process_output","callback":1,"payload":{"onEvent":{"channel":4},)"
         R"("data":"ok \"caf\u00e9\"\n\u001b[0m\t/","code":-1}})",
         R"({"cmd":"test_process_output","callback":2,"payload":{"onEvent":{"channel":5},"data":""}})"});
    EXPECT_EQ(run.exit_status, 0);
    // The raw text is compared, since parsing would hide the order of the keys and the way
    // characters are escaped. The escaped é comes back as the character itself, the newline, tab
    // and escape character stay escaped, and the slash is left plain. Empty data still produces
    // both output messages.
    const std::vector<std::string> expected = {
        R"({"channel":4,"event":{"type":"stdout","data":"ok \"café\"\n\u001b[0m\t/"}})",
        R"({"channel":4,"event":{"type":"stderr","data":"ok \"café\"\n\u001b[0m\t/"}})",
        R"({"channel":4,"event":{"type":"exit","code":-1}})",
        R"({"callback":1,"ok":null})",
        R"({"channel":5,"event":{"type":"stdout","data":""}})",
        R"({"channel":5,"event":{"type":"stderr","data":""}})",
        R"({"channel":5,"event":{"type":"exit","code":null}})",
        R"({"callback":2,"ok":null})",
    };
    EXPECT_EQ(run.texts, expected);
}

}  // namespace
}  // namespace zuvo::app::assembly
