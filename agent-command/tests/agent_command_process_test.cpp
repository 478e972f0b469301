/*
 * Runs the built program as a child process and compares its output, error text and exit code with
 * exact values. The start tests hand it records and arguments that end in a refusal. The
 * AgentCommandTools tests talk to an McpEndpoint of their own, where SetUp has opened a session by
 * a real launch, so each zuvo call can send that session's id and the endpoint's list of requests
 * shows what arrived. run_with builds the child's environment, and expect_failure holds the form
 * that the failures share.
 */
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/mcp_endpoint.hpp"
#include "testing/program_run.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::agent_command {
namespace {

using testing::McpEndpoint;
using testing::McpFault;
using testing::ProgramRun;

// ZUVO_BINARY_DIR must be defined by the build, so that the tests run the program from the same
// build tree.
const std::filesystem::path program =
    std::filesystem::path(ZUVO_BINARY_DIR) / "agent-command" / "zuvo-agent-command";

// Writes a record as an object with its headers as objects. The array form and the malformed texts
// are spelled out by hand in the cases, since this helper cannot produce them.
std::string record(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, value] : headers) {
        list.push_back(nlohmann::json{{"name", name}, {"value", value}});
    }
    return nlohmann::json{{"url", url}, {"headers", list}}.dump();
}

// The first of the arguments is the program name the child sees, and it need not match the file
// that is run: passing "zuvo" there is how a test reaches tool mode with the same binary.
ProgramRun run_with(std::optional<std::string> connection, std::vector<std::string> arguments,
                    std::map<std::string, std::string> environment = {}) {
    // insert keeps a PATH that the caller has already put in the map, while the record below is
    // assigned and replaces one.
    environment.insert({"PATH", "/usr/bin:/bin"});
    // No connection leaves the variable out of the map, which is not the same as an empty record:
    // the first is refused as missing, the second fails in the JSON reader.
    if (connection) {
        environment["ZUVO_AGENT_CONNECTION"] = *connection;
    }
    return testing::run_program(program, arguments, environment);
}

// The whole of standard error is compared, so a second line or a missing line feed fails too, and
// the empty output shows that nothing was printed before the failure.
void expect_failure(const ProgramRun& run, const std::string& message) {
    EXPECT_EQ(run.err, "Zuvo agent command: " + message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
}

// One run that must be refused: name labels it in a failed check, and message is the error line
// without the program's prefix and line feed.
struct StartCase {
    std::string name;
    std::optional<std::string> connection;
    std::vector<std::string> arguments;
    std::string message;
};

// A record that passes every check, so the arguments alone decide how a case ends. The messages
// expected with it are not those of a failed request, so nothing has to listen on the port.
const std::string good = record("http://127.0.0.1:9/mcp", {});
// With no command after --launch, a record that passed would end in "A command is required"; any
// other message therefore shows that the record was refused first.
const std::vector<std::string> launch_nothing{"zuvo-agent-command", "--launch"};

TEST(AgentCommandStart, EachRefusalEndsWithItsLine) {
    // Named because its length gives an expected column: the record has 24 bytes, so the x after
    // the space stands at size() + 2, which is 26.
    const std::string big_record = R"({"url":"x","headers":[]})";
    // The cases run roughly in the order of the program's checks: variable, JSON, URL, loopback,
    // headers, arguments. "url and header wrong" breaks two rules and expects the loopback line,
    // as the headers are checked later. Columns count bytes from 1 and start again on each line:
    // `null` in "headers null" fills bytes 22 to 25 and is reported at 25, and the string of
    // non-printing characters ends at byte 19, though it has fewer characters. "zuvo with launch"
    // shows that the program name decides before --launch is looked at.
    const std::vector<StartCase> cases{
        {"no record, launch",
         std::nullopt,
         {"zuvo-agent-command", "--launch", "true"},
         "An app-held agent connection is required"},
        {"no record, tool", std::nullopt, {"zuvo", "tools"}, "An app-held agent connection is required"},
        {"record not UTF-8", "\xC3", launch_nothing, "An app-held agent connection is required"},
        {"empty record", "", launch_nothing, "EOF while parsing a value at line 1 column 0"},
        {"byte-order mark", "\xEF\xBB\xBF{}", launch_nothing, "expected value at line 1 column 1"},
        {"empty object", "{}", launch_nothing, "missing field `url` at line 1 column 2"},
        {"empty array", "[]", launch_nothing,
         "invalid length 0, expected struct Connection with 2 elements at line 1 column 2"},
        {"url alone", R"(["x"])", launch_nothing,
         "invalid length 1, expected struct Connection with 2 elements at line 1 column 5"},
        {"third element", R"(["x",[],1])", launch_nothing, "trailing characters at line 1 column 9"},
        {"trailing comma", R"(["x",[],])", launch_nothing, "trailing comma at line 1 column 9"},
        {"no headers", R"({"url":"x"})", launch_nothing, "missing field `headers` at line 1 column 11"},
        {"url a number", R"({"url":5})", launch_nothing,
         "invalid type: integer `5`, expected a string at line 1 column 8"},
        {"url a number, second line", "{\n\"url\":5}", launch_nothing,
         "invalid type: integer `5`, expected a string at line 2 column 7"},
        {"headers null", R"({"url":"x","headers":null})", launch_nothing,
         "invalid type: null, expected a sequence at line 1 column 25"},
        {"url twice", R"({"url":"x","url":"y"})", launch_nothing,
         "duplicate field `url` at line 1 column 16"},
        {"url twice, no colon", R"({"url":"x","url")", launch_nothing,
         "duplicate field `url` at line 1 column 16"},
        {"url twice, then a space and junk", R"({"url":"x","url" ])", launch_nothing,
         "duplicate field `url` at line 1 column 17"},
        {"headers twice", R"({"url":"x","headers":[],"headers")", launch_nothing,
         "duplicate field `headers` at line 1 column 33"},
        {"url an array", R"({"url":[]})", launch_nothing,
         "invalid type: sequence, expected a string at line 1 column 7"},
        {"headers an object after a space", R"({"url":"x","headers": {}})", launch_nothing,
         "invalid type: map, expected a sequence at line 1 column 22"},
        {"header an array in place of a name", R"({"url":"x","headers":[{"name":[]}]})", launch_nothing,
         "invalid type: sequence, expected a string at line 1 column 30"},
        {"trailing surrogate first", R"({"url":"\udc00"})", launch_nothing,
         "lone leading surrogate in hex escape at line 1 column 14"},
        {"leading surrogate, then a letter", R"({"url":"\ud800x"})", launch_nothing,
         "unexpected end of hex escape at line 1 column 15"},
        {"leading surrogate, then no trailing one", R"({"url":"\ud800\u0041"})", launch_nothing,
         "lone leading surrogate in hex escape at line 1 column 20"},
        {"leading zero", R"({"url":"x","z":01,"headers":[]})", launch_nothing,
         "invalid number at line 1 column 17"},
        {"negative leading zero", R"([-00])", launch_nothing, "invalid number at line 1 column 4"},
        {"record a combining mark", R"("e\u0301")", launch_nothing,
         "invalid type: string \"e\\u{301}\", expected struct Connection at line 1 column 9"},
        {"record non-printing characters", "\"\xC2\x85\xE2\x80\x8B\xC2\xAD\xC2\xA0 \x7F\\u0001\"",
         launch_nothing,
         "invalid type: string \"\\u{85}\\u{200b}\\u{ad}\\u{a0} \\u{7f}\\u{1}\", expected struct Connection "
         "at "
         "line 1 column 19"},
        {"header without value", R"({"url":"x","headers":[{"name":"n"}]})", launch_nothing,
         "missing field `value` at line 1 column 34"},
        {"header one element", R"({"url":"x","headers":[["n"]]})", launch_nothing,
         "invalid length 1, expected struct Header with 2 elements at line 1 column 27"},
        {"header a number", R"({"url":"x","headers":[1]})", launch_nothing,
         "invalid type: integer `1`, expected struct Header at line 1 column 23"},
        {"record a string", R"("x")", launch_nothing,
         "invalid type: string \"x\", expected struct Connection at line 1 column 3"},
        {"after the record", big_record + " x", launch_nothing,
         "trailing characters at line 1 column " + std::to_string(big_record.size() + 2)},
        {"no scheme", record("127.0.0.1:8080/mcp", {}), launch_nothing, "relative URL without a base"},
        {"port too large", record("http://127.0.0.1:70000/mcp", {}), launch_nothing, "invalid port number"},
        {"empty host", record("http:///", {}), launch_nothing, "empty host"},
        {"bad IPv6", record("http://[::1/mcp", {}), launch_nothing, "invalid IPv6 address"},
        {"bad IPv4", record("http://127.0.0.256/mcp", {}), launch_nothing, "invalid IPv4 address"},
        {"bad domain character", record("http://a<b/mcp", {}), launch_nothing, "invalid domain character"},
        {"localhost", record("http://localhost:1/mcp", {}), launch_nothing,
         "An app-held loopback connection is required"},
        {"IPv6 loopback", record("http://[::1]:1/mcp", {}), launch_nothing,
         "An app-held loopback connection is required"},
        {"another address", record("http://127.0.0.2/mcp", {}), launch_nothing,
         "An app-held loopback connection is required"},
        {"https", record("https://127.0.0.1/mcp", {}), launch_nothing,
         "An app-held loopback connection is required"},
        {"user name", record("http://u@127.0.0.1/mcp", {}), launch_nothing,
         "An app-held loopback connection is required"},
        {"password", record("http://:p@127.0.0.1/mcp", {}), launch_nothing,
         "An app-held loopback connection is required"},
        {"url and header wrong", record("https://127.0.0.1/", {{"a b", "x"}}), launch_nothing,
         "An app-held loopback connection is required"},
        {"empty header name", record("http://127.0.0.1/", {{"", "x"}}), launch_nothing,
         "invalid HTTP header name"},
        {"space in name", record("http://127.0.0.1/", {{"a b", "x"}}), launch_nothing,
         "invalid HTTP header name"},
        {"colon in name", record("http://127.0.0.1/", {{"a:b", "x"}}), launch_nothing,
         "invalid HTTP header name"},
        {"non-ASCII name", record("http://127.0.0.1/", {{"\xC3\xA9", "x"}}), launch_nothing,
         "invalid HTTP header name"},
        {"line feed in value", record("http://127.0.0.1/", {{"a", "x\ny"}}), launch_nothing,
         "failed to parse header value"},
        {"carriage return in value", record("http://127.0.0.1/", {{"a", "x\ry"}}), launch_nothing,
         "failed to parse header value"},
        {"no arguments", good, {"zuvo-agent-command"}, "Expected --launch command [arguments]"},
        {"launch second",
         good,
         {"zuvo-agent-command", "x", "--launch"},
         "Expected --launch command [arguments]"},
        {"launch in capitals",
         good,
         {"zuvo-agent-command", "--LAUNCH"},
         "Expected --launch command [arguments]"},
        {"capital name", good, {"ZUVO.EXE", "tools"}, "Expected --launch command [arguments]"},
        {"double extension", good, {"/x/zuvo.exe.bak", "tools"}, "Expected --launch command [arguments]"},
        {"dot name", good, {".zuvo", "tools"}, "Expected --launch command [arguments]"},
        {"tool mode without a session", good, {"zuvo", "tools"}, "Run zuvo inside an agent command"},
        {"full path, extension", good, {"/tmp/B/zuvo.exe", "tools"}, "Run zuvo inside an agent command"},
        {"zuvo with launch", good, {"zuvo", "--launch", "tools"}, "Run zuvo inside an agent command"},
    };
    // The checks inside do not stop the loop, so one run reports every case that fails, each under
    // its name.
    for (const StartCase& start : cases) {
        SCOPED_TRACE(start.name);
        expect_failure(run_with(start.connection, start.arguments), start.message);
    }
}

// Launch mode with no command is the first thing after the record passed every test.
TEST(AgentCommandStart, AcceptedRecordsReachTheMode) {
    // A field the record does not use, holding arrays 50,000 deep, stands ahead of the headers, so
    // the reader must get through all of it before the record is complete.
    std::string deep = R"({"url":"http://127.0.0.1/","x":)";
    deep += std::string(50000, '[') + std::string(50000, ']') + R"(,"headers":[]})";
    const std::vector<std::string> records{
        record("HTTP://0x7f.0.0.1:5/mcp", {}),
        record("http://127.0.0.1", {}),
        record("http://127.1:65535/any/path?q", {}),
        R"(["http://127.0.0.1/",[]])",
        R"({"url":"http://127.0.0.1/","headers":[["a","1"],{"value":"2","x":{"y":[1]},"name":"A"}]})",
        deep,
        record("http://127.0.0.1/", {{"tab", "a\tb"}, {"accented", "caf\xC3\xA9"}, {"empty", ""}}),
    };
    for (const std::string& text : records) {
        // Cut to 80 bytes, as the deep record would otherwise put some 100,000 brackets in the
        // report.
        SCOPED_TRACE(text.substr(0, 80));
        expect_failure(run_with(text, launch_nothing), "A command is required");
    }
}

// Gives each test a fresh endpoint with a tool list and a session already open. The tests then use
// tool mode, which relies on the session in its record and does not open one.
class AgentCommandTools : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = McpEndpoint::start();
        // A fatal failure here ends SetUp and keeps the test's body from running without an
        // endpoint.
        ASSERT_TRUE(started) << started.error();
        endpoint = std::move(*started);
        // "search" is listed twice, the second time without properties, so a test that passes
        // --query succeeds only if the first entry is the one used. "bare" has no schema at all:
        // it can be called without fields, and any field is unknown to it.
        endpoint->set_tools(nlohmann::json::parse(R"([
            {"name":"search","inputSchema":{"type":"object","properties":{
                "query":{"type":"string"},"max_results":{"type":"integer"}}}},
            {"name":"bare"},
            {"name":"search","inputSchema":{"properties":{}}}])"));
        // A launch of the system's `true` command performs the handshake, after which the endpoint
        // has a session id for session_record to read. The record used here has none yet.
        const ProgramRun opened = run_with(base_record(), {"zuvo-agent-command", "--launch", "true"});
        ASSERT_EQ(opened.status, 0) << opened.err;
    }

    // The record as it stands before the handshake, with the authorization but no session id.
    std::string base_record() const {
        return record(endpoint->url(), {{"Authorization", "Bearer " + endpoint->token()}});
    }
    // Reads the id from the endpoint on each call, so it must come after the launch in SetUp. The
    // names are in mixed case on purpose of the check below that requests carry them in lower
    // case.
    std::string session_record() const {
        return record(endpoint->url(), {{"Authorization", "Bearer " + endpoint->token()},
                                        {"Mcp-Session-Id", endpoint->session_id()}});
    }
    // Puts "zuvo" in the program name's place, which chooses tool mode whatever words follow.
    ProgramRun zuvo(std::vector<std::string> words) const {
        words.insert(words.begin(), "zuvo");
        return run_with(session_record(), words);
    }

    // A test may reset this to stop the endpoint early; after that, the helpers above must not be
    // called, as they read through it.
    std::unique_ptr<McpEndpoint> endpoint;
};

TEST_F(AgentCommandTools, WordsThatMakeNoCallEndWithTheirLine) {
    const std::string unknown =
        "Unknown agent tool. This is the agent MCP helper; run zuvo tools to list commands";
    // The pairs show the order of the checks. "nosuch" with an odd number of words gives the
    // unknown-tool line, so the tool is looked up before its words are counted. Field names are
    // matched with their case, so --Query is unknown, and a bare "--" names an empty field. The
    // value of the integer field is read as JSON, so hello fails in the reader, while the string
    // field takes its text as it is and needs only valid UTF-8.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "Usage: zuvo tools | zuvo <tool> --field value | zuvo call <tool> '<JSON object>'"},
        {{"call"}, "Usage: zuvo tools | zuvo <tool> --field value | zuvo call <tool> '<JSON object>'"},
        {{"nosuch", "odd"}, unknown},
        {{"tools", "extra"}, unknown},
        {{"Tools"}, unknown},
        {{"search", "--query"}, "Expected --field value pairs"},
        {{"search", "query", "x"}, "Expected --field value"},
        {{"search", "-", "x"}, "Expected --field value"},
        {{"search", "--Query", "x"}, "Unknown tool field"},
        {{"search", "--", "x"}, "Unknown tool field"},
        {{"bare", "--x", "1"}, "Unknown tool field"},
        {{"search", "--max-results", "hello"}, "expected value at line 1 column 1"},
        {{"search", "--max-results", "\"\xC3\""}, "invalid UTF-8 in string at line 1 column 2"},
        {{"search", "--query", "caf\xC3"}, "Tool field values must be UTF-8 text"},
        {{"call", "search"}, "Expected one JSON object"},
        {{"call", "search", "{}", "{}"}, "Expected one JSON object"},
        {{"call", "search", "[]"}, "Tool arguments must be a JSON object"},
        {{"call", "search", "{"}, "EOF while parsing an object at line 1 column 1"},
        {{"call", "search", "{} x"}, "trailing characters at line 1 column 4"},
    };
    for (const auto& [words, message] : cases) {
        SCOPED_TRACE(words.empty() ? std::string("no words") : words.front());
        expect_failure(zuvo(words), message);
    }
    // The list also holds what SetUp's launch sent, so it is not empty. What counts is that no
    // tools/call is in it: words that make no call must fail before a tool is reached.
    for (const std::string& method : endpoint->methods()) {
        EXPECT_NE(method, "tools/call");
    }
}

TEST_F(AgentCommandTools, FieldsAndCallFormBuildTheArguments) {
    // Keys are expected in sorted order, whatever the order of the words, because nlohmann's
    // default object sorts them. "42" stays a string for the string field, while the integer field
    // takes any JSON, here an array, without a check against its type. Words are read in pairs, so
    // "--b" after --query is a value, and of two --query pairs the last one stands, its quotes
    // kept as part of the text.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"search", "--query", "hello", "--max-results", "5"}, R"({"max_results":5,"query":"hello"})"},
        {{"search", "--query", "42", "--max_results", "[1,{\"b\":1,\"a\":2}]"},
         R"({"max_results":[1,{"a":2,"b":1}],"query":"42"})"},
        {{"search", "--query", "--b", "--query", "\"last\""}, R"({"query":"\"last\""})"},
        {{"bare"}, "{}"},
        {{"call", "bare", R"({"z":null,"a-b":true})"}, R"({"a-b":true,"z":null})"},
    };
    for (const auto& [words, arguments] : cases) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = zuvo(words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The call is the last request of the run, so back() finds it whatever was sent before.
        // The tool's name is the second word in the call form and the first word otherwise.
        EXPECT_EQ(endpoint->requests().back().body,
                  R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":)" + arguments +
                      R"(,"name":")" + words[words.front() == "call" ? 1 : 0] + R"("}})");
    }
}

TEST_F(AgentCommandTools, ToolsSendsOnePostWithTheHeadersInOrder) {
    // The launch in SetUp has already sent requests, so they are counted first. One more
    // afterwards means that listing the tools does not repeat the handshake.
    const std::size_t before = endpoint->requests().size();
    const ProgramRun run = zuvo({"tools"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Passing the list through parse and dump gives the compact text with sorted keys that the
    // program prints. Both "search" entries remain, since a listing drops no duplicates.
    EXPECT_EQ(run.out, nlohmann::json::parse(R"([
            {"name":"search","inputSchema":{"type":"object","properties":{
                "query":{"type":"string"},"max_results":{"type":"integer"}}}},
            {"name":"bare"},
            {"name":"search","inputSchema":{"properties":{}}}])")
                               .dump() +
                           "\n");
    const auto requests = endpoint->requests();
    // Must hold before back() is read below, so a wrong count ends the test here.
    ASSERT_EQ(requests.size(), before + 1);
    const std::string body = R"({"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}})";
    // Guards the fixed "content-length: 58" in the text below: if the body is edited, this check
    // fails first and names the cause.
    ASSERT_EQ(body.size(), 58U);
    // Compares the request byte for byte. The session's headers come in record order with their
    // names in lower case, then the two the program adds itself. There is no protocol version
    // header, because this record was written without one and tool mode sends only what the record
    // holds.
    EXPECT_EQ(requests.back().raw, "POST /mcp HTTP/1.1\r\nhost: 127.0.0.1:" +
                                       std::to_string(endpoint->port()) + "\r\nauthorization: Bearer " +
                                       endpoint->token() + "\r\nmcp-session-id: " + endpoint->session_id() +
                                       "\r\nContent-Type: application/json\r\n"
                                       "Accept: application/json, text/event-stream\r\n"
                                       "content-length: 58\r\n\r\n" +
                                       body);
}

TEST_F(AgentCommandTools, AnswersBecomeTextsAndExitCodes) {
    // Each text item is printed with a line feed after it: "a" gives "a\n", and "b\n" gives
    // "b\n\n". The image and the item without a type print nothing. isError turns the exit code to
    // 1 but leaves standard error empty, as the tool's own account of its failure goes to standard
    // output.
    endpoint->set_call_result("bare", nlohmann::json::parse(
                                          R"({"content":[{"type":"text","text":"a"},{"type":"image"},
                                             {"text":7},{"type":"text","text":"b\n"}],"isError":true})"));
    ProgramRun run = zuvo({"bare"});
    EXPECT_EQ(run.out, "a\nb\n\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);

    // Only the boolean true marks a failure: the string "true" leaves the exit code at 0, and
    // empty content prints nothing, not even a line feed.
    endpoint->set_call_result("bare", nlohmann::json::parse(R"({"content":[],"isError":"true"})"));
    run = zuvo({"bare"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0) << run.err;

    // arrange prepares the endpoint and runs inside the loop, just before the call, so that one
    // case's setting is not overwritten by the next while the table is built.
    struct Failing {
        std::string name;
        std::function<void()> arrange;
        std::string message;
    };
    const std::string url = endpoint->url();
    const std::string unknown =
        "Unknown agent tool. This is the agent MCP helper; run zuvo tools to list commands";
    // The messages show which layer failed. A refused status or a broken exchange gives the
    // client's text with the url, and a cut body gives its own text because the head had already
    // arrived. An event stream or invalid UTF-8 comes through as a body and fails in the JSON
    // reader. With both members present, the error wins and is printed compactly with sorted keys.
    // A redirect is not reported as a failed request but ends in the unknown-tool line.
    const std::vector<Failing> failing{
        {"error member",
         [&] { endpoint->set_raw_reply("tools/call", R"({"result":{},"error":{"message":"m","code":-1}})"); },
         R"({"code":-1,"message":"m"})"},
        {"no result", [&] { endpoint->set_raw_reply("tools/call", R"({"jsonrpc":"2.0","id":1})"); },
         "Missing MCP result"},
        {"not an object", [&] { endpoint->set_raw_reply("tools/call", "[1]"); }, "Missing MCP result"},
        {"not found", [&] { endpoint->set_fault(McpFault::NotFound); },
         "HTTP status client error (404 Not Found) for url (" + url + ")"},
        {"too large", [&] { endpoint->set_fault(McpFault::TooLarge); },
         "HTTP status client error (413 Payload Too Large) for url (" + url + ")"},
        {"server error", [&] { endpoint->set_fault(McpFault::ServerError); },
         "HTTP status server error (500 Internal Server Error) for url (" + url + ")"},
        {"redirect", [&] { endpoint->set_fault(McpFault::Redirect); }, unknown},
        {"event stream", [&] { endpoint->set_fault(McpFault::EventStream); },
         "expected value at line 1 column 1"},
        {"cut body", [&] { endpoint->set_fault(McpFault::CutBody); },
         "error decoding response body for url (" + url + ")"},
        {"not UTF-8", [&] { endpoint->set_fault(McpFault::NotUtf8); },
         "invalid unicode code point at line 1 column 14"},
        {"header value of 65,534 bytes", [&] { endpoint->set_fault(McpFault::HugeHeaderValue); },
         "error sending request for url (" + url + ")"},
        {"header name of 70,000 bytes", [&] { endpoint->set_fault(McpFault::HugeHeaderName); },
         "error sending request for url (" + url + ")"},
    };
    for (const Failing& failure : failing) {
        SCOPED_TRACE(failure.name);
        failure.arrange();
        expect_failure(zuvo({"bare"}), failure.message);
        // Both settings are put back, so that a fault or a raw reply from this case does not
        // decide the outcome of the next.
        endpoint->set_fault(McpFault::None);
        endpoint->set_raw_reply("tools/call", R"({"result":{}})");
    }
}

TEST_F(AgentCommandTools, AnInterimHeadIsSkippedForTheAnswerAfterIt) {
    endpoint->set_call_result("bare", nlohmann::json::parse(R"({"content":[{"type":"text","text":"a"}]})"));
    // An interim head comes before the final answer to the same request, so the client has to read
    // on; taking it for the answer would lose the text expected below.
    endpoint->set_fault(McpFault::InterimHead);
    const ProgramRun run = zuvo({"bare"});
    EXPECT_EQ(run.out, "a\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(AgentCommandTools, AnEndpointThatIsGoneFailsTheListing) {
    // Taken before the reset, because session_record reads the url, token and session id from the
    // endpoint.
    const std::string record_text = session_record();
    endpoint.reset();
    // With a live endpoint, no words would give the usage line. The failed request appears
    // instead, which shows that the tool list is fetched before the words are looked at.
    expect_failure(run_with(record_text, {"zuvo"}),
                   "error sending request for url (" +
                       nlohmann::json::parse(record_text)["url"].get<std::string>() + ")");
}

}  // namespace
}  // namespace zuvo::agent_command
