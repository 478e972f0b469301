// A Google answer of 256 MiB saved to a file through google_request's streamed save (the
// access token from the stand-in's refresh, the save folder checked, the file private) beside
// bare libcurl writing the same stand-in URL to a file while OpenSSL hashes it; in turns, on one
// loopback stand-in.
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/google/google_accounts.hpp"
#include "app/google/google_api_request.hpp"
#include "app/google/google_host.hpp"
#include "app/identity/secure_store.hpp"
#include "bench/paired_timing.hpp"
#include "platform/credentials/memory_credential_backend.hpp"
#include "testing/bare_curl_media.hpp"
#include "testing/google/google_stand_in.hpp"
#include "testing/process_environment.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::google_save_bench {
namespace google = zuvo::app::google;
using zuvo::testing::ScriptedReply;

// 256 * 1024 * 1024 = 268,435,456 bytes. Both saves compare the size they report with this number,
// so a cut-off answer makes the save return false instead of passing as a quick one.
constexpr std::uint64_t answer_size = 256ull * 1024 * 1024;
constexpr int save_rounds = 4;
const std::string pattern = "zuvo google save bench 0123456789";
// The same 64 characters name the agent everywhere: the stored refresh token, the account's owner
// and the request. They have to agree for the request to find its token and account.
const std::string agent(64, 'a');

// Members are destroyed in reverse order, so the folder, declared first, outlives everything that
// keeps a path into it, and io outlives its work guard. TMPDIR points into the same folder for as
// long as the fixture lives.
struct GoogleSaveBench {
    zuvo::testing::TemporaryFolder folder;
    zuvo::testing::ScopedEnvironmentVariable temporary{"TMPDIR", folder.path().string()};
    std::unique_ptr<zuvo::testing::GoogleStandIn> stand_in;
    std::shared_ptr<google::GoogleHost> host;
    boost::asio::thread_pool blocking{1};
    boost::asio::io_context io;
    // Keeps io.run() from returning while no coroutine is pending. Without it the runner thread
    // could finish before the first co_spawn, and the future waited on in the benchmark would
    // never become ready.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::unique_ptr<std::thread> runner;

    GoogleSaveBench() {
        auto started =
            zuvo::testing::GoogleStandIn::start(google::google_host_names(), "bench-client", "bench-secret");
        if (!started) {
            std::abort();
        }
        stand_in = std::move(*started);
        stand_in->add_refresh_token("bench-refresh");
        const app::identity::SecureStore store(std::make_shared<platform::MemoryCredentialBackend>(),
                                               folder.path());
        auto options = google::google_http_client_options();
        options.additional_certificate_authority_pem = stand_in->certificate_authority_pem();
        options.connect_to = stand_in->connect_to();
        auto made = google::new_google_host(
            google::GoogleHostParts{.client = google::google_client_settings("bench-client", "bench-secret"),
                                    .endpoints = google::google_endpoints(),
                                    .http_options = std::move(options),
                                    .tokens = std::make_shared<google::KeyringGoogleTokenStore>(store),
                                    .clock = std::make_shared<platform::SteadyClock>()},
            folder.path() / "state");
        // The order matters: the host is tested first, so the later operands dereference it only
        // when it was made. The token and the account follow, and a failure of any step ends the
        // program, as there is no benchmark state here to report to.
        if (!made ||
            !(*made)->tokens()->store_refresh_token(agent, SecretBytes(std::string_view("bench-refresh"))) ||
            !google::google_save_account(**made, agent,
                                         app::records::GoogleAccount{.email = "bench@example.com",
                                                                     .owner = agent,
                                                                     .connected_at = 1,
                                                                     .broken = false,
                                                                     .sealed = std::nullopt})) {
            std::abort();
        }
        host = std::move(*made);
        // Started last, once nothing else in the constructor can fail, since destroying a thread
        // that is still joinable terminates the program.
        runner = std::make_unique<std::thread>([this] { io.run(); });
    }
    ~GoogleSaveBench() {
        // The guard has to go before the join: while it is held, run() does not return and join()
        // would wait forever.
        work.reset();
        runner->join();
    }
};

void GoogleStreamedSaveBesideBareCurl(benchmark::State& state) {
    GoogleSaveBench bench;
    const auto answer = [] {
        return ScriptedReply::generated_body(answer_size, pattern, "application/octet-stream");
    };
    zuvo::testing::BareCurlMedia curl(bench.stand_in->certificate_authority_pem());
    const std::string bare_url = bench.stand_in->relay().url("/drive/v3/files/bench?alt=media");
    const auto zuvo_save = [&] {
        // The reply is queued before the request that consumes it, under the same path and query
        // as the request's URL. Each save queues exactly one.
        bench.stand_in->relay().enqueue_for("/drive/v3/files/bench?alt=media", answer());
        app::records::GoogleRequest request{
            .method = "GET",
            .url = "https://www.googleapis.com/drive/v3/files/bench?alt=media",
            .body = std::nullopt,
            .save = app::records::GoogleSave{.name = "bench.bin", .attachment = false},
            .upload = std::nullopt};
        // The coroutine runs on the fixture's runner thread while the benchmark thread blocks in
        // get(), which also rethrows an exception that left the coroutine.
        auto saving = boost::asio::co_spawn(
            bench.io,
            google::google_api_request(bench.host, bench.blocking.get_executor(), agent, std::move(request)),
            boost::asio::use_future);
        const auto saved = saving.get();
        if (!saved || saved->size != answer_size) {
            return false;
        }
        // Removes the whole parent folder, so it relies on the save having that folder to itself.
        // Otherwise four rounds would leave 1 GiB on disk. The removal is part of the function
        // handed to run_paired.
        std::filesystem::remove_all(std::filesystem::path(*saved->path).parent_path());
        return true;
    };
    const auto bare_save = [&] {
        bench.stand_in->relay().enqueue_for("/drive/v3/files/bench?alt=media", answer());
        const auto download = curl.download(bare_url, bench.folder.path() / "bare.bin");
        return download.status == 200 && download.size == answer_size;
    };
    run_paired(state, PairedClock::Wall, zuvo_save, bare_save);
    // Counts one save per iteration, not both sides of the pair: four iterations give
    // 1,073,741,824 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer_size));
}

// The iteration count is fixed because each round moves 256 MiB. Real time is used because the
// benchmark thread mostly waits for work done on other threads, which its own CPU time would miss.
BENCHMARK(GoogleStreamedSaveBesideBareCurl)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(save_rounds)
    ->UseRealTime();

}  // namespace zuvo::bench::google_save_bench
