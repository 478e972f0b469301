// Authorised relay requests per second to the loopback test relay over one reused connection,
// beside the curl command doing the same requests (pre-signed headers, one process, one
// connection). ZuvoAuthorisedPost includes building and signing each authorisation event;
// ZuvoPresignedPost, like curl, sends headers signed outside the timing.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/identity/relay_event_signing.hpp"
#include "app/relay/relay_authenticated_request.hpp"
#include "app/relay/relay_authorization.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/text/hex.hpp"
#include "platform/random_bytes.hpp"
#include "testing/relay/test_relay.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::relay_bench {

using zuvo::app::relay::RelayAuthorization;
using zuvo::app::relay::RelayHttpClient;
using zuvo::app::relay::RelayRequest;
using zuvo::testing::TestRelay;

constexpr std::string_view body = R"({"kind":9,"content":"benchmark message","tags":[["h","general"]]})";
constexpr int curl_batch = 200;

class SystemRandom final : public zuvo::crypto::RandomSource {
public:
    bool fill(std::span<std::uint8_t> bytes) override {
        return zuvo::platform::fill_random_bytes(bytes).has_value();
    }
};

class BenchSigner final : public zuvo::app::relay::RelayEventSigner {
public:
    boost::asio::awaitable<std::expected<zuvo::crypto::SignedEvent, std::string>> sign_event(
        zuvo::crypto::EventTemplate event) override {
        co_return sign(std::move(event));
    }
    boost::asio::awaitable<std::expected<std::string, std::string>> public_key() override {
        co_return std::unexpected("unused");
    }
    std::expected<zuvo::crypto::SignedEvent, std::string> sign(zuvo::crypto::EventTemplate event) {
        return zuvo::app::identity::sign_relay_event(m_key, std::move(event),
                                                     zuvo::app::identity::default_event_size_limit, m_random);
    }

private:
    std::vector<std::uint8_t> m_key =
        *zuvo::text::hex_decode("7f7ff03d123792d6ac594bfa67bf6d0c0ab55b6b1fdb6249303fe861f1ccba9a");
    SystemRandom m_random;
};

struct Loopback {
    Loopback() {
        relay = std::move(*TestRelay::start());
        relay->set_default_reply(zuvo::testing::ScriptedReply::with_body(200, R"({"accepted":true})"));
        zuvo::platform::net::HttpClientOptions options;
        options.additional_certificate_authority_pem = relay->certificate_authority_pem();
        client = std::make_unique<RelayHttpClient>(
            [options] { return zuvo::platform::net::HttpClient::create(options); });
    }
    std::unique_ptr<TestRelay> relay;
    std::unique_ptr<RelayHttpClient> client;
};

void ZuvoAuthorisedPost(benchmark::State& state) {
    Loopback loopback;
    const auto signer = std::make_shared<BenchSigner>();
    const auto url = *zuvo::url::Url::parse(loopback.relay->url("/events"));
    boost::asio::io_context io;
    for (auto _ : state) {
        RelayRequest request{url,
                             "POST",
                             std::string(body),
                             signer,
                             zuvo::app::relay::relay_response_limit_16_mib,
                             RelayAuthorization::Signed};
        auto result = boost::asio::co_spawn(
            io, zuvo::app::relay::relay_authenticated_request(*loopback.client, std::move(request)),
            boost::asio::use_future);
        io.run();
        io.restart();
        const auto response = result.get();
        if (!response || response->status != 200) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["connections"] = static_cast<double>(loopback.relay->connections_accepted());
}
BENCHMARK(ZuvoAuthorisedPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The transport alone, as curl is measured: pre-signed headers, sent through the platform
// client without the relay layer.
void ZuvoPresignedPost(benchmark::State& state) {
    Loopback loopback;
    BenchSigner signer;
    const std::string url = loopback.relay->url("/events");
    auto http_client = *loopback.client->client();
    for (auto _ : state) {
        state.PauseTiming();
        auto event = zuvo::app::relay::request_authorization_template(
            url, "POST", std::string(body), *zuvo::app::relay::new_relay_nonce(),
            static_cast<std::uint64_t>(std::time(nullptr)));
        const auto header =
            zuvo::app::relay::nostr_authorization_header_value(*signer.sign(std::move(event)));
        zuvo::platform::net::HttpRequest request{
            "POST",
            url,
            {{"Authorization", *header}, {"Content-Type", "application/json"}},
            std::string(body)};
        state.ResumeTiming();
        auto reader = std::make_shared<zuvo::app::relay::ResponseBodyReader>(
            zuvo::app::relay::relay_response_limit_16_mib, zuvo::app::relay::relay_body_read_texts());
        std::promise<zuvo::platform::net::HttpTransferResult> done;
        http_client->start(
            std::move(request), reader,
            [&done](zuvo::platform::net::HttpTransferResult result) { done.set_value(std::move(result)); });
        if (done.get_future().get().outcome != zuvo::platform::net::HttpTransferOutcome::Completed) {
            state.SkipWithError("request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["connections"] = static_cast<double>(loopback.relay->connections_accepted());
}
BENCHMARK(ZuvoPresignedPost)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same requests through one curl process: a config file of `curl_batch` requests joined by
// "next", so they share curl's connection cache.
void CurlCommandAuthorisedPost(benchmark::State& state) {
    Loopback loopback;
    BenchSigner signer;
    const zuvo::testing::TemporaryFolder folder;
    {
        std::ofstream(folder / "ca.pem") << loopback.relay->certificate_authority_pem();
        std::ofstream(folder / "body.json", std::ios::binary) << body;
    }
    const std::string url = loopback.relay->url("/events");
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream config(folder / "requests.conf");
            for (int index = 0; index < curl_batch; ++index) {
                auto event = zuvo::app::relay::request_authorization_template(
                    url, "POST", std::string(body), *zuvo::app::relay::new_relay_nonce(),
                    static_cast<std::uint64_t>(std::time(nullptr)));
                const auto header =
                    zuvo::app::relay::nostr_authorization_header_value(*signer.sign(std::move(event)));
                if (index > 0) {
                    config << "next\n";
                }
                config << "url = \"" << url << "\"\n"
                       << "cacert = \"" << (folder / "ca.pem").string() << "\"\n"
                       << "header = \"Authorization: " << *header << "\"\n"
                       << "header = \"Content-Type: application/json\"\n"
                       << "data-binary = \"@" << (folder / "body.json").string() << "\"\n"
                       << "noproxy = \"*\"\n"
                       << "silent\nfail\noutput = \"/dev/null\"\n";
            }
        }
        const std::string command = "curl --config '" + (folder / "requests.conf").string() + "'";
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * curl_batch);
    state.counters["connections"] = static_cast<double>(loopback.relay->connections_accepted());
}
BENCHMARK(CurlCommandAuthorisedPost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace zuvo::bench::relay_bench
