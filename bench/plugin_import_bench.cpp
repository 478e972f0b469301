// Imports against bare baselines in the same run. The folder scan of a tree of 20,000 entries
// lists every folder through one open root with no link followed and reads the plugin folders;
// its baseline is a bare readdir walk of the same tree. The git import of a repository with 32
// plugin folders runs the locked-down git with its watch; its baseline runs the same git
// commands bare, one after another, against the same loopback server.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin-manager/imports/folder_scan.hpp"
#include "plugin-manager/imports/git_import.hpp"
#include "plugin-manager/imports/repository_tree.hpp"
#include "testing/bare_folder_walk.hpp"
#include "testing/child_process.hpp"
#include "testing/git_server/test_git_server.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::bench::plugin_import_bench {

namespace pm = zuvo::plugin_manager;

void put_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    zuvo::testing::write_file(path, content);
}

// A prefix followed by a number, built by appending (g++ 12 warns wrongly about "text" + string).
std::string numbered(std::string prefix, int number) {
    prefix += std::to_string(number);
    return prefix;
}

void put_plugin(const std::filesystem::path& folder, const std::string& id) {
    put_file(folder / "manifest.json", R"({"id":")" + id + R"(","name":"Bench","apiVersion":1})");
    put_file(folder / "plugin.js", "export default {};\n");
}

// 19,968 files spread over 32 folders (each a plugin folder), 20,000 entries with the folders.
const std::filesystem::path& scan_tree() {
    static const auto tree = [] {
        auto folder = std::make_unique<zuvo::testing::TemporaryFolder>();
        for (int plugin = 0; plugin < 32; ++plugin) {
            const auto plugin_folder = folder->path() / numbered("p", plugin);
            put_plugin(plugin_folder, numbered("bench.scan-", plugin));
            for (int file = 0; file < 622; ++file) {
                put_file(plugin_folder / numbered("asset-", file), "");
            }
        }
        return folder;
    }();
    return tree->path();
}

void BM_ScanPluginFolder(benchmark::State& state) {
    const auto& tree = scan_tree();
    for (auto _ : state) {
        auto preview = pm::scan_plugin_folder(tree);
        if (!preview || preview->candidates.size() != 32) {
            state.SkipWithError("the scan failed");
            return;
        }
        benchmark::DoNotOptimize(preview);
    }
}
BENCHMARK(BM_ScanPluginFolder)->Unit(benchmark::kMillisecond);

void BM_BareReaddirWalk(benchmark::State& state) {
    const auto& tree = scan_tree();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zuvo::testing::count_entries_with_readdir(tree));
    }
}
BENCHMARK(BM_BareReaddirWalk)->Unit(benchmark::kMillisecond);

struct ServedRepository {
    zuvo::testing::TemporaryFolder projects;
    zuvo::testing::TemporaryFolder files;
    std::unique_ptr<zuvo::testing::TestGitServer> server;
    pm::GitImportSettings settings;
    std::string url;
};

ServedRepository& served_repository() {
    static const auto served = [] {
        auto repository = std::make_unique<ServedRepository>();
        zuvo::testing::TemporaryFolder work;
        for (int plugin = 0; plugin < 32; ++plugin) {
            put_plugin(work / "plugins" / numbered("p", plugin), numbered("bench.git-", plugin));
        }
        (void)zuvo::testing::make_bare_repository(repository->projects.path(), "bench.git", work.path());
        repository->server = zuvo::testing::TestGitServer::start(repository->projects.path()).value();
        put_file(repository->files / "authority.pem", repository->server->certificate_authority_pem());
        repository->settings.runner.certificate_authority_file = repository->files / "authority.pem";
        repository->url = repository->server->repository_url("bench.git");
        return repository;
    }();
    return *served;
}

void BM_ImportGitRepository(benchmark::State& state) {
    auto& served = served_repository();
    for (auto _ : state) {
        auto preview = pm::import_git_repository(served.url, "", std::nullopt, served.settings);
        if (!preview || preview->candidates.size() != 32) {
            state.SkipWithError("the import failed");
            return;
        }
        benchmark::DoNotOptimize(preview);
    }
}
BENCHMARK(BM_ImportGitRepository)->Unit(benchmark::kMillisecond);

// The same commands with no watch, no limits and no locked-down settings beyond the certificate.
void BM_BareGitCommands(benchmark::State& state) {
    auto& served = served_repository();
    const std::filesystem::path git = "/usr/bin/git";
    auto environment = zuvo::testing::process_environment();
    std::erase_if(environment,
                  [](const auto& variable) { return variable.first != "PATH" && variable.first != "HOME"; });
    const auto ca = "http.sslCAInfo=" + served.settings.runner.certificate_authority_file->string();
    for (auto _ : state) {
        zuvo::testing::TemporaryFolder folder;
        const auto clone = folder / "repository";
        (void)zuvo::testing::program_output(
            git,
            {"-c", ca, "clone", "--depth=1", "--single-branch", "--no-tags", "--no-checkout",
             "--template=", "--", served.url, clone.string()},
            environment);
        const auto run = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"-C", clone.string()});
            return zuvo::testing::program_output(git, arguments, environment).value_or("");
        };
        benchmark::DoNotOptimize(run({"rev-parse", "HEAD"}));
        const auto tree = pm::parse_repository_tree(run({"ls-tree", "-rz", "--full-tree", "HEAD"})).value();
        for (const auto& [path, object] : tree.blobs) {
            benchmark::DoNotOptimize(run({"cat-file", "-s", object}));
            benchmark::DoNotOptimize(run({"cat-file", "blob", object}));
        }
    }
}
BENCHMARK(BM_BareGitCommands)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::plugin_import_bench
