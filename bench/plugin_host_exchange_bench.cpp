// A plugin's request and upload against the bare work they stand on. The answer: 16 MiB over
// loopback TLS read by host_response_read (a client made for the call, the header filter, the
// bounded growing body and its UTF-8 check), against a bare platform/net transfer collected into
// a string. The form: build_upload_form of 100 MiB (its rules, the boundary, the layout around
// the bytes), against one memcpy into a buffer reserved for them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "app/plugin_host/host_response_read.hpp"
#include "app/plugin_host/host_upload_form.hpp"
#include "bench/paired_timing.hpp"
#include "platform/net/http_client.hpp"
#include "platform/runtime.hpp"
#include "testing/http_exchange.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::bench::plugin_host_exchange_bench {

namespace plugin_host = zuvo::app::plugin_host;

// Times two host operations, handing run_paired a callable for the host's path and one for the
// bare work. Setup that both sides share, such as the relay, the authority and the file's bytes,
// stays outside the callables, and what each call must pay for itself stays inside. The callables
// return whether the result had the size set here, so a truncated answer gives false instead of
// passing for a fast run.
constexpr std::size_t answer_bytes = 16777216;
constexpr std::size_t form_file_bytes = 104857600;

void BM_HostAnswerVersusBareTransfer(benchmark::State& state) {
    auto relay = testing::TestRelay::start();
    if (!relay) {
        state.SkipWithError(relay.error().c_str());
        return;
    }
    (*relay)->set_default_reply(testing::ScriptedReply::generated_body(answer_bytes, "0123456789abcdef", ""));
    const std::string url = (*relay)->url("/answer");
    const std::string authority = (*relay)->certificate_authority_pem();
    platform::Runtime runtime({.asynchronous = 1, .blocking = 1});
    platform::net::HttpClientOptions bare_options;
    bare_options.additional_certificate_authority_pem = authority;
    // The host side makes a new client for each call and so connects anew each time. Without this
    // option the bare client, which lives through the whole run, could reuse a connection and skip
    // the handshake its rival pays for.
    bare_options.fresh_connection_per_request = true;
    auto bare_client = platform::net::HttpClient::create(bare_options);
    if (!bare_client) {
        state.SkipWithError(bare_client.error().c_str());
        return;
    }
    run_paired(
        state, PairedClock::Wall,
        [&] {
            auto client = platform::net::HttpClient::create(
                plugin_host::host_request_client_options(std::chrono::seconds(30), authority));
            if (!client) {
                return false;
            }
            // The client is moved into the read, so it serves this one call and cannot carry a
            // connection over to the next.
            const auto answer = runtime.run_to_completion(
                plugin_host::host_response_read(std::move(*client), {"GET", url, {}, std::nullopt}));
            return answer && answer->body.size() == answer_bytes;
        },
        [&] {
            auto sink = std::make_shared<testing::CollectingSink>();
            // The callback holds this promise by reference, so the wait on its future has to stay
            // in this scope: returning earlier would leave the callback with a dangling reference.
            std::promise<platform::net::HttpTransferResult> done;
            (*bare_client)
                ->start({"GET", url, {}, std::nullopt}, sink,
                        [&done](platform::net::HttpTransferResult result) { done.set_value(result); });
            const auto result = done.get_future().get();
            return result.outcome == platform::net::HttpTransferOutcome::Completed &&
                   sink->body.size() == answer_bytes;
        });
}

void BM_UploadFormVersusMemcpy(benchmark::State& state) {
    const std::string bytes(form_file_bytes, '\x1F');
    const app::records::UploadFile file{"archive", "/home/me/site.tar.gz", "site.tar.gz", "application/gzip"};
    const std::map<std::string, std::string> fields = {{"name", "site"}, {"version", "1"}};
    run_paired(
        state, PairedClock::ThreadCpu,
        [&] {
            const auto form = plugin_host::build_upload_form(fields, file, bytes);
            benchmark::DoNotOptimize(form);
            // Strictly greater, because the body carries the boundary and the fields around the
            // file's bytes.
            return form && form->body.size() > form_file_bytes;
        },
        [&] {
            std::string buffer;
            buffer.reserve(form_file_bytes + 1024);
            // resize_and_overwrite hands out the memory without zeroing it first. A plain resize
            // would write the 100 MiB once as zeros and again in the memcpy, which would make the
            // baseline slower than one copy. The returned size becomes the string's length.
            buffer.resize_and_overwrite(form_file_bytes, [&](char* data, std::size_t size) {
                std::memcpy(data, bytes.data(), size);
                return size;
            });
            benchmark::DoNotOptimize(buffer);
            return buffer.size() == form_file_bytes;
        });
}

BENCHMARK(BM_HostAnswerVersusBareTransfer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadFormVersusMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::plugin_host_exchange_bench
