// Listing the agents hosted on this device, which runs before every agent request: 2,000
// records over the two list files, against reading the same two files and parsing them with
// our strict reader alone. The listing should keep at least half the baseline's rate.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent-controller/records/app_agent_list_file.hpp"
#include "core/json/parse.hpp"
#include "platform/no_follow.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::agent_list_bench {

namespace agents = zuvo::agent_controller::records;

constexpr int record_count = 2000;

// The records differ by index, and their quotation marks and line break give the reader escapes to
// undo.
agents::AppAgent bench_record(int index) {
    agents::AppAgent agent;
    // Adding 1000 keeps the suffix at four digits for indices 0 to 1999, so the key is always 64
    // characters and unique: index 7 ends in 1007.
    agent.pubkey = std::string(60, 'a') + std::to_string(1000 + index);
    agent.relay = "wss://community" + std::to_string(index % 40) + ".example";
    agent.owner = std::string(64, 'b');
    agent.auth = R"(["auth",")" + std::string(64, 'b') + R"(","","sig"])";
    agent.type = "assistant";
    agent.name = "Agent number " + std::to_string(index);
    agent.picture = "https://pictures.example/agent/" + std::to_string(index) + ".png";
    agent.about = "Keeps the notes of the \"weekly\" huddle\nand answers questions.";
    agent.profile = agents::Published{
        .name = agent.name, .picture = agent.picture, .about = std::nullopt, .created_at = 1'700'000'000};
    // Half of the records, those with odd indices, carry the optional home.
    if (index % 2 == 1) {
        agent.home = "wss://home.example";
    }
    return agent;
}

struct ListFiles {
    ListFiles() {
        std::filesystem::create_directories(list.parent_path());
        std::vector<agents::AppAgent> all;
        for (int index = 0; index < record_count; ++index) {
            all.push_back(bench_record(index));
        }
        // Without the files there is nothing to measure, so a failed write ends the program.
        if (!agents::write_app_agents(list, all, false)) {
            std::abort();
        }
    }
    // The folder is declared before the path because the path is built from it, and members are
    // initialised in this order.
    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path list = folder / "agents" / "identities.json";
};

const ListFiles& list_files() {
    // The files are written once, on first use, and both benchmarks read them.
    static const ListFiles files;
    return files;
}

// A file that cannot be opened or read gives an empty string. The read is capped at 1 GiB.
std::string read_whole(const std::filesystem::path& path) {
    auto file = zuvo::platform::open_no_follow(path, zuvo::platform::OpenPurpose::ReadFile);
    return file ? zuvo::platform::read_to_end(*file, 1U << 30).value_or("") : "";
}

void ListAppAgents(benchmark::State& state) {
    const auto& files = list_files();
    for (auto _ : state) {
        auto listed = agents::list_app_agents(files.list);
        benchmark::DoNotOptimize(listed);
    }
    state.SetItemsProcessed(state.iterations() * record_count);
}
BENCHMARK(ListAppAgents);

// Reads the files anew in every iteration, as the listing must, but builds no agent records from
// the parsed values.
void ParseBothListFiles(benchmark::State& state) {
    const auto& files = list_files();
    for (auto _ : state) {
        auto identities = zuvo::json::parse(read_whole(files.list));
        auto memberships = zuvo::json::parse(read_whole(agents::memberships_file_of(files.list)));
        benchmark::DoNotOptimize(identities);
        benchmark::DoNotOptimize(memberships);
    }
    // Counts records, not files or parsed entries, so the rate compares directly with the
    // listing's.
    state.SetItemsProcessed(state.iterations() * record_count);
}
BENCHMARK(ParseBothListFiles);

}  // namespace zuvo::bench::agent_list_bench
