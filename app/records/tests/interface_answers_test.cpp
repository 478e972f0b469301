// The answers and channel messages the interface receives: the exact text of each, and that
// Node's JSON.parse takes it to a value that reads back to the same record.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/records/app_agent_answers.hpp"
#include "app/records/browser_records.hpp"
#include "app/records/huddle_action.hpp"
#include "app/records/huddle_view.hpp"
#include "app/records/legacy_community.hpp"
#include "app/records/pairing_status.hpp"
#include "app/records/plugin_host_results.hpp"
#include "core/json/json.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::records {
namespace {

// Hides the record's type behind strings and a function, so answers of many different types fit in
// one vector and go through one loop.
struct GoldenAnswer {
    std::string written;
    // The literal typed out by hand in the test, kept apart from the encoder's output so that the
    // two can be compared.
    std::string expected;
    // Whether a text (Node's rewriting of the written one) reads back to the record.
    std::function<bool(const std::string&)> reads_back;
};

// Call sites name T explicitly, since they pass either a braced list, from which T cannot be
// deduced, or one alternative such as ProcessExit, which has to convert to the whole ProcessEvent.
template <class T>
GoldenAnswer golden(const T& record, std::string (*encode)(const T&), std::string expected) {
    // The lambda captures the record by value, because the argument is usually a temporary that is
    // gone by the time the test calls reads_back.
    return {encode(record), std::move(expected), [record](const std::string& text) {
                const auto from_text = json::read_text<T>(text);
                // The text is read along two roads, straight to the record and by way of a parsed
                // JSON value, and both have to give the original. The value is tested before it is
                // dereferenced, so a text that does not parse gives false and not undefined
                // behaviour.
                const auto value = json::parse(text);
                return from_text == record && value && json::read_value<T>(*value) == record;
            }};
}

// The cases cover each alternative or optional form where the written shape changes. An absent
// value has two forms here: exit code, action text and browser error are written as null, while
// pubkey, media data, agent picture, carry fields and notes lose their key. The carry object
// itself stays, as `{}`, even with nothing in it.
std::vector<GoldenAnswer> golden_answers() {
    // The smallest 32-bit exit code, -2147483648, is well within the whole numbers a double holds
    // exactly, so it survives the trip through Node unchanged.
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    return {
        golden<ProcessEvent>(ProcessOutput{"line\n\"quoted\" \xc3\xa9"}, encode_process_event,
                             R"({"type":"stdout","data":"line\n\"quoted\" é"})"),
        golden<ProcessEvent>(ProcessErrorOutput{std::string("\x1b[1m\0", 5)}, encode_process_event,
                             R"({"type":"stderr","data":"\u001b[1m\u0000"})"),
        golden<ProcessEvent>(ProcessExit{std::nullopt}, encode_process_event,
                             R"({"type":"exit","code":null})"),
        golden<ProcessEvent>(ProcessExit{-1}, encode_process_event, R"({"type":"exit","code":-1})"),
        golden<ProcessEvent>(ProcessExit{lowest}, encode_process_event,
                             R"({"type":"exit","code":-2147483648})"),
        golden<ProcessEvent>(ProcessExit{0}, encode_process_event, R"({"type":"exit","code":0})"),

        golden<HuddleActionMessage>({"h1", Action::Minimize, std::nullopt}, encode_huddle_action_message,
                                    R"({"id":"h1","action":"minimize","text":null})"),
        golden<HuddleActionMessage>({"h1", Action::Video, "cam"}, encode_huddle_action_message,
                                    R"({"id":"h1","action":"video","text":"cam"})"),
        golden<HuddleActionMessage>({"h1", Action::OpenLink, "zuvo://c/1"}, encode_huddle_action_message,
                                    R"({"id":"h1","action":"openLink","text":"zuvo://c/1"})"),

        golden<BrowserStatus>({"https://a.example/", "A", true, std::nullopt}, encode_browser_status,
                              R"({"url":"https://a.example/","title":"A","loading":true,"error":null})"),
        golden<BrowserStatus>({"about:blank", "", false, "Load failed"}, encode_browser_status,
                              R"({"url":"about:blank","title":"","loading":false,"error":"Load failed"})"),

        golden<PairingStatus>(PairingConnecting{}, encode_pairing_view, R"({"phase":"connecting"})"),
        golden<PairingStatus>(PairingQr{"<svg/>", "zuvo://pair?s=1"}, encode_pairing_view,
                              R"({"phase":"qr","svg":"<svg/>","uri":"zuvo://pair?s=1"})"),
        golden<PairingStatus>(PairingCode{"482916", true}, encode_pairing_view,
                              R"({"phase":"code","code":"482916","codeEntry":true})"),
        golden<PairingStatus>(PairingTransferring{}, encode_pairing_view, R"({"phase":"transferring"})"),
        golden<PairingStatus>(PairingComplete{}, encode_pairing_view, R"({"phase":"complete"})"),
        golden<PairingStatus>(PairingExpired{}, encode_pairing_view, R"({"phase":"expired"})"),
        golden<PairingStatus>(PairingUncertain{}, encode_pairing_view, R"({"phase":"uncertain"})"),
        golden<PairingStatus>(PairingError{"Pairing failed"}, encode_pairing_view,
                              R"({"phase":"error","message":"Pairing failed"})"),
        golden<PairingStatus>(PairingCancelled{}, encode_pairing_view, R"({"phase":"cancelled"})"),

        // Node holds numbers as doubles; the largest integer it keeps exactly.
        golden<McpServeGrant>(
            {9007199254740991u, "http://127.0.0.1:4100/mcp", "t0k"}, encode_mcp_serve_grant,
            R"({"handle":9007199254740991,"url":"http://127.0.0.1:4100/mcp","token":"t0k"})"),
        golden<McpEvent>(McpMessage{7, R"({"jsonrpc":"2.0"})"}, encode_mcp_event,
                         R"({"type":"message","request":7,"body":"{\"jsonrpc\":\"2.0\"}"})"),
        golden<McpEvent>(McpClosed{}, encode_mcp_event, R"({"type":"closed"})"),

        golden<std::vector<LegacyCommunity>>({}, encode_legacy_communities, "[]"),
        golden<std::vector<LegacyCommunity>>(
            {{"wss://a.example", std::nullopt}, {"wss://b.example", "ab12"}}, encode_legacy_communities,
            R"([{"relayUrl":"wss://a.example"},{"relayUrl":"wss://b.example",)"
            R"("pubkey":"ab12"}])"),

        golden<AgentMedia>({"/tmp/m/a.png", "image/png", 3, "AAEC"}, encode_app_agent_media,
                           R"({"path":"/tmp/m/a.png","type":"image/png","size":3,"data":"AAEC"})"),
        golden<AgentMedia>({"/m/a", "application/octet-stream", 524'288'000, std::nullopt},
                           encode_app_agent_media,
                           R"({"path":"/m/a","type":"application/octet-stream","size":524288000})"),
        golden<PortedAgent>({{"aa", "wss://one.example", "bb", "assistant", "Ada", std::nullopt, false, false,
                              std::nullopt, false},
                             {},
                             {}},
                            encode_app_agent_port,
                            R"({"agent":{"pubkey":"aa","relay":"wss://one.example","owner":"bb",)"
                            R"("type":"assistant","name":"Ada","deleted":false},"carry":{}})"),
        golden<PortedAgent>({{"aa", "wss://one.example", "bb", "assistant", "Ada", "https://p.example/a.png",
                              false, false, std::nullopt, false},
                             {"Be kind", "/w"},
                             {"Ada came over without its picture."}},
                            encode_app_agent_port,
                            R"({"agent":{"pubkey":"aa","relay":"wss://one.example","owner":"bb",)"
                            R"("type":"assistant","name":"Ada","picture":"https://p.example/a.png",)"
                            R"("deleted":false},"carry":{"instructions":"Be kind","workspace":"/w"},)"
                            R"("notes":["Ada came over without its picture."]})"),
    };
}

// The first loop checks each text against its literal and reads it back without Node, so a fault
// in the writer or reader shows up apart from one that comes from Node's rewriting. It also
// gathers the texts in the order of the answers, which the second loop relies on when it pairs
// results by index.
TEST(InterfaceAnswers, WrittenTextsAreExactAndReadBackThroughNode) {
    const std::vector<GoldenAnswer> answers = golden_answers();
    std::vector<std::string> texts;
    for (const auto& answer : answers) {
        EXPECT_EQ(answer.written, answer.expected);
        // The written text is added to the failure output because EXPECT_TRUE alone would not tell
        // which record failed.
        EXPECT_TRUE(answer.reads_back(answer.written)) << answer.written;
        texts.push_back(answer.written);
    }
    // All texts go over in a single call, and the result is expected to hold one rewritten text
    // for each, in the same order.
    const std::vector<std::string> from_node = zuvo::testing::run_node_judge("json_values.mjs", texts);
    // This has to be an ASSERT: the loop below indexes from_node by the position in answers, and a
    // shorter result would be read past its end.
    ASSERT_EQ(from_node.size(), answers.size());
    for (std::size_t index = 0; index < answers.size(); ++index) {
        // Node's text is compared as a record and not as a string, since it may order the keys
        // differently, as the sorted text in the next test shows.
        EXPECT_TRUE(answers[index].reads_back(from_node[index]))
            << answers[index].written << "\n  Node: " << from_node[index];
    }
}

TEST(InterfaceAnswers, ViewWritesLevelsThatAreNotFiniteAsNull) {
    View view;
    view.id = "v";
    view.title = "t";
    view.phase = "connected";
    // NaN is unequal even to itself, so comparing records, as golden does, would not work here;
    // the test compares texts instead.
    view.level = std::numeric_limits<float>::quiet_NaN();
    // The participant's level is negative infinity, so the rule is checked for a nested record and
    // for another kind of non-finite number as well.
    view.participants = {{"k", "Ana", std::nullopt, true, -std::numeric_limits<float>::infinity()}};
    const std::string text = encode_huddle_view(view);
    EXPECT_EQ(
        text,
        R"({"id":"v","title":"t","phase":"connected","error":null,"muted":false,"level":null,)"
        R"("dark":false,"participants":[{"key":"k","name":"Ana","picture":null,"own":true,"level":null}],)"
        R"("audioSettings":null,"discussion":null,"discussionOpen":false,"video":null,"audioCommand":null})");
    const std::vector<std::string> from_node = zuvo::testing::run_node_judge("json_values.mjs", {text});
    // Guards the call to front below, which is undefined on an empty vector.
    ASSERT_EQ(from_node.size(), 1u);
    // The keys come back in alphabetical order, so this literal differs from the one above in
    // order only; both levels are still null.
    EXPECT_EQ(from_node.front(),
              R"({"audioCommand":null,"audioSettings":null,"dark":false,"discussion":null,)"
              R"("discussionOpen":false,"error":null,"id":"v","level":null,"muted":false,)"
              R"("participants":[{"key":"k","level":null,"name":"Ana","own":true,"picture":null}],)"
              R"("phase":"connected","title":"t","video":null})");
}

}  // namespace
}  // namespace zuvo::app::records
