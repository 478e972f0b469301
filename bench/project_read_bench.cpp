// A project read of a repository of 5,000 files and 2,000 commits through the locked-down git,
// its slot, its folder and its parsing, against its baseline: the same git commands run bare one
// after another, with the same environment, against the same loopback server, in turns.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/relay/project_git/git_context.hpp"
#include "app/relay/project_git/project_reads.hpp"
#include "bench/paired_timing.hpp"
#include "platform/runtime.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/child_process.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::bench::project_read_bench {

namespace project_git = zuvo::app::relay::project_git;

// The same owner goes into the repository's folder, the address the bare git fetches and the
// `GitRead`, so all three uses must keep the same value for the two sides to read one repository.
const std::string owner(64, 'b');

// Members are destroyed in reverse order, so the server goes before the folder of repositories it
// serves.
struct ServedProject {
    zuvo::testing::TemporaryFolder projects;
    zuvo::testing::TemporaryFolder files;
    std::unique_ptr<zuvo::testing::TestGitServer> server;
    std::string url;
};

// Built on the first call and kept for the rest of the run. The benchmark calls it ahead of its
// timed work, so making the commits and starting the server cost neither side anything.
ServedProject& served_project() {
    static const auto served = [] {
        auto project = std::make_unique<ServedProject>();
        zuvo::testing::FixtureRepository repository;
        repository.commits = 2'000;
        repository.files.push_back({"README.md", "# Bench\n"});
        // With README.md these make 5,000 files, each with its own number as content, so no two
        // blobs of the loop are alike.
        for (int index = 0; index < 4'999; ++index) {
            repository.files.push_back({"src/file-" + std::to_string(index), std::to_string(index) + "\n"});
        }
        (void)zuvo::testing::make_fixture_repository(
            zuvo::testing::TestGitServer::project_repository(project->projects.path(), owner, "bench"),
            repository);
        project->server = zuvo::testing::TestGitServer::start(project->projects.path()).value();
        zuvo::testing::write_file(project->files / "authority.pem",
                                  project->server->certificate_authority_pem());
        project->url = project->server->relay().url("/git/" + owner + "/bench.git");
        return project;
    }();
    return *served;
}

void BM_ProjectReadAgainstBareGit(benchmark::State& state) {
    auto& served = served_project();
    platform::Runtime runtime;
    project_git::ProjectReadOptions options;
    options.test_authority = project_git::GitTestAuthority{served.files / "authority.pem"};
    const project_git::ProjectReads reads(std::move(options));
    auto signer = std::make_shared<zuvo::testing::KeySigner>();
    // Gives each read a name of its own: "bench-1", then "bench-2" and so on.
    int read_number = 0;
    const auto zuvo = [&] {
        auto answer = runtime.run_to_completion(project_git::run_project_read(
            reads, signer, served.server->relay().origin(), "bench-" + std::to_string(++read_number),
            app::records::GitRead{owner, "bench", {}, {}}));
        return answer && answer->status == 200;
    };
    // A header of the same form; the server here does not judge it.
    const SecretBytes header("Authorization: Nostr bench");
    const auto bare = [&] {
        // A new folder for each call lets `init` start from nothing and keeps `fetch` from finding
        // objects an earlier turn brought in.
        zuvo::testing::TemporaryFolder folder;
        const auto environment = project_git::git_environment(
            folder.path(), header, project_git::GitTestAuthority{served.files / "authority.pem"});
        const auto run = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"-C", folder.path().string()});
            return zuvo::testing::program_output("/usr/bin/git", arguments, environment);
        };
        // The chain stops at the first command that fails. The fetch takes 101 commits although
        // the log prints 100, so on a straight history the last commit printed still has its
        // parent and is not the shallow boundary.
        bool ran = run({"ls-remote", "--symref", "--", served.url}) && run({"init", "--bare"}) &&
                   run({"fetch", "--no-tags", "--depth=101", "--", served.url, "HEAD"});
        // The printed hash ends with a line break, which is cut off because the commit is used as
        // an argument below. Without a line break `find` gives `npos` and the whole text stays; a
        // failed `rev-parse` leaves it empty.
        const auto head = run({"rev-parse", "--verify", "FETCH_HEAD^{commit}"}).value_or("");
        const std::string commit = head.substr(0, head.find('\n'));
        ran = ran && run({"ls-tree", "-r", "-l", "-z", commit}) &&
              run({"log", "-100", "--format=%H%x00%an%x00%at%x00%s%x00", commit, "--"}) &&
              run({"cat-file", "blob", commit + ":README.md"});
        return ran;
    };
    // Wall time is needed because the bare side works in child processes, whose processor time
    // this process's own clock would not count.
    run_paired(state, PairedClock::Wall, zuvo, bare);
}
BENCHMARK(BM_ProjectReadAgainstBareGit)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace zuvo::bench::project_read_bench
