// A 32 MiB PUT to the loopback test relay, its body pulled from a spool file by the upload's own
// stream (one 64 KiB read inside each pull) through the HTTP client, beside `curl -T` sending
// the same file to the same relay: their ratio is what the streamed upload costs over the bare
// library's own file upload. Both include the relay's reading of the body; curl also starts a
// process and makes a TLS connection each round, which the client reuses. curl is told not to
// wait for a "100 Continue" the relay never sends, as the client never asks for one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "app/relay/media/upload_body_stream.hpp"
#include "platform/net/http_client.hpp"
#include "platform/no_follow.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::bench::relay_upload_bench {

namespace media = zuvo::app::relay::media;
namespace net = zuvo::platform::net;

constexpr std::size_t upload_size = 32u * 1024 * 1024;
// The relay keeps every body it receives, so the rounds are few and fixed.
constexpr int rounds = 6;

struct UploadBench {
    zuvo::testing::TemporaryFolder folder;
    std::unique_ptr<zuvo::testing::TestRelay> relay;
    std::filesystem::path file = folder / "upload";
    std::filesystem::path authority = folder / "authority.pem";

    UploadBench() {
        auto started = zuvo::testing::TestRelay::start();
        if (!started) {
            std::abort();
        }
        relay = std::move(*started);
        std::string bytes(upload_size, '\0');
        for (std::size_t index = 0; index < bytes.size(); ++index) {
            bytes[index] = static_cast<char>(index * 131 % 251);
        }
        zuvo::testing::write_file(file, bytes);
        zuvo::testing::write_file(authority, relay->certificate_authority_pem());
    }
};

class SpoolSource final : public net::HttpBodySource {
public:
    explicit SpoolSource(media::UploadSpoolReader reader) : m_reader(std::move(reader)) {}
    std::uint64_t length() const override { return upload_size; }
    std::expected<std::vector<std::byte>, std::string> pull() override {
        auto piece = m_reader.pull();
        return piece ? std::move(*piece) : std::vector<std::byte>();
    }

private:
    media::UploadSpoolReader m_reader;
};

class DiscardingSink final : public net::HttpResponseSink {
public:
    net::SinkDecision accept_head(const net::HttpResponseHead&) override {
        return net::SinkDecision::Continue;
    }
    net::SinkDecision accept_body(std::span<const char>) override { return net::SinkDecision::Continue; }
};

void StreamedPutOfASpoolFile(benchmark::State& state) {
    UploadBench bench;
    net::HttpClientOptions options;
    options.additional_certificate_authority_pem = bench.relay->certificate_authority_pem();
    auto client = net::HttpClient::create(options);
    if (!client) {
        state.SkipWithError("no client");
        return;
    }
    for (auto _ : state) {
        auto file = zuvo::platform::open_no_follow(bench.file, zuvo::platform::OpenPurpose::ReadFile);
        net::HttpRequest request{
            "PUT", bench.relay->url("/upload"), {{"Content-Type", "application/octet-stream"}}, std::nullopt};
        request.body_source =
            std::make_shared<SpoolSource>(media::read_upload_spool(std::move(*file), upload_size, {}));
        std::promise<net::HttpTransferResult> done;
        (*client)->start(std::move(request), std::make_shared<DiscardingSink>(),
                         [&done](net::HttpTransferResult result) { done.set_value(std::move(result)); });
        if (done.get_future().get().outcome != net::HttpTransferOutcome::Completed) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload_size));
}

void CurlUploadOfTheSameFile(benchmark::State& state) {
    UploadBench bench;
    const std::string command = "curl -s -o /dev/null -H 'Expect:' --cacert '" + bench.authority.string() +
                                "' -T '" + bench.file.string() + "' '" + bench.relay->url("/upload") + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload_size));
}

BENCHMARK(StreamedPutOfASpoolFile)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();
BENCHMARK(CurlUploadOfTheSameFile)->Unit(benchmark::kMillisecond)->Iterations(rounds)->UseRealTime();

}  // namespace zuvo::bench::relay_upload_bench
