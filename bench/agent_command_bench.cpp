// zuvo-agent-command against curl making the same POST to the same test endpoint, in turns: a
// `zuvo tools` run against one `curl -s`, and a `--launch true` (initialize, then the
// notification) against two. The ratio is curl's time over the program's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/paired_timing.hpp"
#include "testing/mcp_endpoint.hpp"
#include "testing/program_run.hpp"

namespace zuvo::bench {
namespace {

// The directory is a macro set by the build, and the program has to be built there before the
// benchmark runs.
const std::filesystem::path agent_command =
    std::filesystem::path(ZUVO_TEST_BINARY_DIR) / "agent-command" / "zuvo-agent-command";

// Each benchmark makes one endpoint and points both of its sides at it, so they share a server, a
// token and a session.
struct Endpoint {
    std::unique_ptr<testing::McpEndpoint> endpoint = *testing::McpEndpoint::start(true);

    // Gives the JSON text passed in ZUVO_AGENT_CONNECTION: the URL and an array of name and value
    // objects. The extra braces make the first header an array of one object, to which the session
    // header can be appended.
    [[nodiscard]] std::string record(bool with_session) const {
        nlohmann::json headers = {{{"name", "authorization"}, {"value", "Bearer " + endpoint->token()}}};
        if (with_session) {
            headers.push_back({{"name", "mcp-session-id"}, {"value", endpoint->session_id()}});
        }
        return nlohmann::json{{"url", endpoint->url()}, {"headers", headers}}.dump();
    }

    [[nodiscard]] bool curl(const std::string& body, bool with_session) const {
        // The first argument is the program's own name, since the path to run is passed
        // separately.
        std::vector<std::string> arguments{"curl", "-s", "-X",
                                           "POST", "-H", "authorization: Bearer " + endpoint->token()};
        if (with_session) {
            arguments.insert(arguments.end(), {"-H", "mcp-session-id: " + endpoint->session_id()});
        }
        arguments.insert(arguments.end(), {"-H", "Content-Type: application/json", "-H",
                                           "Accept: application/json, text/event-stream", "--data-binary",
                                           body, endpoint->url()});
        return testing::run_program("/usr/bin/curl", arguments, {}).status == 0;
    }
};

void BM_AgentCommandToolsAgainstCurl(benchmark::State& state) {
    Endpoint endpoint;
    const std::string record = endpoint.record(false);
    // One untimed launch opens the session that both timed sides use. It must come before
    // record(true) and the curl calls, which read the session id.
    if (testing::run_program(agent_command, {"zuvo-agent-command", "--launch", "/bin/true"},
                             {{"ZUVO_AGENT_CONNECTION", record}})
            .status != 0) {
        state.SkipWithError("the session did not open");
        return;
    }
    const std::map<std::string, std::string> environment{{"ZUVO_AGENT_CONNECTION", endpoint.record(true)}};
    // The work happens in child processes, whose time this thread's CPU clock would not count, so
    // wall time is compared.
    run_paired(
        state, PairedClock::Wall,
        [&] {
            return testing::run_program(agent_command, {"zuvo", "tools"}, environment).status == 0;
        },
        [&] { return endpoint.curl(R"({"id":1,"jsonrpc":"2.0","method":"tools/list","params":{}})", true); });
}
BENCHMARK(BM_AgentCommandToolsAgainstCurl)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_AgentCommandLaunchAgainstTwoCurls(benchmark::State& state) {
    Endpoint endpoint;
    // This record carries no session id, because each launch opens its own session with
    // initialize.
    const std::map<std::string, std::string> environment{{"ZUVO_AGENT_CONNECTION", endpoint.record(false)}};
    run_paired(
        state, PairedClock::Wall,
        [&] {
            return testing::run_program(agent_command, {"zuvo-agent-command", "--launch", "/bin/true"},
                                        environment)
                       .status == 0;
        },
        [&] {
            // The notification goes out only if initialize succeeded, and its session id is read
            // after that first call has returned.
            return endpoint.curl(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{}})", false) &&
                   endpoint.curl(R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})",
                                 true);
        });
}
// The iteration count is fixed, not chosen by the library, as each round starts several processes.
BENCHMARK(BM_AgentCommandLaunchAgainstTwoCurls)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuvo::bench
