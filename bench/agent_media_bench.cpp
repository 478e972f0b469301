// A hosted agent's media fetch of 256 MiB from the loopback test relay (authorised, streamed
// through SHA-256 and the size cap into a private file, moved onto its name) beside bare libcurl
// writing the same bytes to a file while OpenSSL hashes them; and the agent's 50 MB upload beside
// bare libcurl putting the same body. Both sides keep their connection, and both include the
// relay's own sending or reading.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "agent-controller/records/app_agent_record.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/agent_media_fetch.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/sha256_stream.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"
#include "testing/bare_curl_media.hpp"
#include "testing/owner_attestation.hpp"
#include "testing/process_environment.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::agent_media_bench {

namespace agents = zuvo::app::app_agents;
using zuvo::testing::ScriptedReply;

// This is 268,435,456 bytes, counted in binary units, while the upload size is a decimal 50 MB.
constexpr std::uint64_t media_size = 256ull * 1024 * 1024;
constexpr std::size_t upload_size = 50'000'000;
// The relay keeps every body it receives, so the upload rounds are few and fixed.
constexpr int media_rounds = 5;
constexpr int upload_rounds = 4;
// The relay repeats these 33 bytes to make the media body, and the hash below is computed from the
// same text, so both must use this one constant.
const std::string pattern = "zuvo agent media bench 0123456789";

// Hashes the body the relay will generate without holding all of it in memory. The result serves
// as the media's name in both download benchmarks.
std::string generated_media_hash() {
    std::string piece;
    while (piece.size() < 1'048'576) {
        piece += pattern;
    }
    // The piece must hold whole patterns, so that each round of hashing carries on exactly where
    // the last one ended. Here it is 31,776 patterns, or 1,048,608 bytes.
    piece.resize(piece.size() / pattern.size() * pattern.size());
    zuvo::crypto::Sha256Stream stream;
    for (std::uint64_t hashed = 0; hashed < media_size;) {
        // The last piece is cut to what remains: after 255 full pieces, 1,040,416 bytes are left,
        // and the pattern may end partway.
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), media_size - hashed));
        stream.update(std::as_bytes(std::span(piece.data(), size)));
        hashed += size;
    }
    return zuvo::text::hex_encode(stream.finish());
}

// One agent of the relay's community, its client trusting the relay, and a runtime thread.
struct AgentBench {
    zuvo::testing::TemporaryFolder folder;
    // Initialised after the folder, whose path it needs, and before the constructor body starts
    // the relay and client, so temporary files that honour TMPDIR land in the folder.
    zuvo::testing::ScopedEnvironmentVariable temporary{"TMPDIR", folder.path().string()};
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    zuvo::agent_controller::records::AppAgent membership;
    zuvo::agent_controller::secret::AgentKey key;
    std::shared_ptr<agents::AgentHttpClient> client;
    boost::asio::io_context io;
    std::unique_ptr<std::thread> runner;
    // Keeps io.run() from returning while no fetch or upload is pending. Without it the thread
    // would end before the first coroutine was spawned.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};

    AgentBench() {
        auto started = zuvo::testing::TestRelay::start();
        if (!started) {
            std::abort();
        }
        relay = std::move(*started);
        // Fixed keys give the agent and its owner the same identities in every run.
        const zuvo::SecretBytes agent_secret(std::string(32, '\x31'));
        const zuvo::SecretBytes owner_secret(std::string(32, '\x32'));
        const std::string agent_pubkey = *zuvo::crypto::public_key_hex(agent_secret.bytes());
        key = *zuvo::agent_controller::secret::parse_agent_secret(
            zuvo::text::hex_encode(agent_secret.bytes()), agent_pubkey);
        membership.pubkey = key.pubkey;
        // The port is known only once the relay has started.
        membership.relay = "wss://127.0.0.1:" + std::to_string(relay->port());
        membership.owner = *zuvo::crypto::public_key_hex(owner_secret.bytes());
        // The owner's secret attests to the agent's public key, so the key must be in the
        // membership before this call.
        membership.auth = zuvo::json::dump(
            nlohmann::json(zuvo::testing::owner_attestation_parts(owner_secret, membership.pubkey)));
        membership.type = "assistant";
        membership.name = "Bench";
        auto options = agents::agent_http_client_options();
        // The client is given the test relay's own certificate authority, without which its TLS
        // certificate would not be trusted. It must be set before the factory below copies the
        // options.
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        client = std::make_shared<agents::AgentHttpClient>(
            [options] { return zuvo::platform::net::HttpClient::create(options); });
        // The thread starts last, when every member it can reach is ready.
        runner = std::make_unique<std::thread>([this] { io.run(); });
    }
    // Releasing the guard lets run() return once its work is done. The join must come before the
    // members go, because destroying a joinable std::thread ends the program.
    ~AgentBench() {
        work.reset();
        runner->join();
    }
};

void AgentMediaFetch(benchmark::State& state) {
    AgentBench bench;
    const std::string hash = generated_media_hash();
    bench.relay->set_responder([](const zuvo::testing::RecordedRequest&) {
        return ScriptedReply::generated_body(media_size, pattern, "video/mp4");
    });
    for (auto _ : state) {
        // The coroutine runs on the runner thread while this one blocks on the future, so the
        // objects passed by reference outlive the fetch.
        auto fetched = boost::asio::co_spawn(
            bench.io, agents::fetch_agent_media(*bench.client, bench.membership, bench.key, hash + ".mp4"),
            boost::asio::use_future);
        const auto media = fetched.get();
        // A fetch that succeeds with the wrong size is also a failure, as its bytes would
        // otherwise be counted in the rate.
        if (!media || media->size != media_size) {
            state.SkipWithError(media ? "short media" : media.error().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * media_size));
}

void BareCurlDownloadHashedWithOpenSsl(benchmark::State& state) {
    // The baseline uses the same fixture for its relay and folder, and leaves the agent client
    // idle.
    AgentBench bench;
    const std::string hash = generated_media_hash();
    bench.relay->set_responder([](const zuvo::testing::RecordedRequest&) {
        return ScriptedReply::generated_body(media_size, pattern, "video/mp4");
    });
    zuvo::testing::BareCurlMedia curl(bench.relay->certificate_authority_pem());
    for (auto _ : state) {
        const auto download =
            curl.download(bench.relay->url("/media/" + hash + ".mp4"), bench.folder / "bare.mp4");
        // The hash is checked against the expected one, so the timed work includes a digest that
        // is really used.
        if (download.status != 200 || download.sha256_hex != hash) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * media_size));
}

std::string upload_body() {
    std::string bytes(upload_size, '\0');
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // As 251 is prime, the bytes run through all the values 0 to 250 before repeating: 0, 131,
        // 11, 142 and so on.
        bytes[index] = static_cast<char>(index * 131 % 251);
    }
    return bytes;
}

void AgentUpload(benchmark::State& state) {
    AgentBench bench;
    const std::string bytes = upload_body();
    // The same short reply answers every upload, so the time goes into sending the body.
    bench.relay->set_default_reply(ScriptedReply::with_body(200, R"({"url":"https://cdn.example/x"})"));
    for (auto _ : state) {
        auto uploaded =
            boost::asio::co_spawn(bench.io,
                                  agents::upload_agent_file(*bench.client, bench.membership, bench.key, bytes,
                                                            "application/octet-stream"),
                                  boost::asio::use_future);
        const auto receipt = uploaded.get();
        if (!receipt) {
            state.SkipWithError(receipt.error().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload_size));
}

// Puts the same bytes as the agent's upload, but passes just a content type, with no signing or
// receipt to handle.
void BareCurlPut(benchmark::State& state) {
    AgentBench bench;
    const std::string bytes = upload_body();
    bench.relay->set_default_reply(ScriptedReply::with_body(200, R"({"url":"https://cdn.example/x"})"));
    zuvo::testing::BareCurlMedia curl(bench.relay->certificate_authority_pem());
    for (auto _ : state) {
        if (curl.put(bench.relay->url("/upload"), {"Content-Type: application/octet-stream"}, bytes) != 200) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload_size));
}

// Real time is used because the transfer runs on other threads, which the benchmark thread's CPU
// time would miss.
BENCHMARK(AgentMediaFetch)->Unit(benchmark::kMillisecond)->Iterations(media_rounds)->UseRealTime();
BENCHMARK(BareCurlDownloadHashedWithOpenSsl)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(media_rounds)
    ->UseRealTime();
// Four rounds leave the relay holding about 200 MB of bodies.
BENCHMARK(AgentUpload)->Unit(benchmark::kMillisecond)->Iterations(upload_rounds)->UseRealTime();
BENCHMARK(BareCurlPut)->Unit(benchmark::kMillisecond)->Iterations(upload_rounds)->UseRealTime();

}  // namespace zuvo::bench::agent_media_bench
