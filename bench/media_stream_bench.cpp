// A sequential GET of a 32 MiB relay video from the loopback stream server, twice over:
// - with every block already cached, beside a bare sendfile(2) loop serving the same bytes over
//   loopback to the same client: their ratio is what the request checks, the block cache and
//   the 1 MiB window writes cost over the kernel copying a file to a socket;
// - cold, through the test relay (one new cache per round, so every window is fetched), beside
//   `curl` fetching the file straight from the relay in one request: their ratio is what the
//   32 ranged relay requests cost. Each cold round checks that the relay was asked exactly
//   ceil(size / 1 MiB) times. A third baseline, one curl asking the relay for the same 32 windows
//   on one connection, shows how much of that is the relay's own cost per request.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/relay/media/media_authorization.hpp"
#include "app/relay/media/media_stream_server.hpp"
#include "core/crypto/keys.hpp"
#include "core/url/percent_encoding.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/bare_sendfile_server.hpp"
#include "testing/raw_loopback_client.hpp"
#include "testing/relay/relay_media_store.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::bench::media_stream_bench {

namespace media = zuvo::app::relay::media;
namespace platform = zuvo::platform;
namespace testing = zuvo::testing;

// An exact multiple of the block size: at 1 MiB a block this gives 32 whole windows and no short
// last one. The loops below rely on that, since they end each window at first + media_block_bytes
// - 1 without clamping to the file's end.
constexpr std::uint64_t file_size = 32ull * 1'048'576;
constexpr std::uint64_t blocks = file_size / media::media_block_bytes;
constexpr int cold_rounds = 5;

std::string stream_request(const media::MediaStreamServer& server, std::string_view address) {
    const std::string& base = server.base_url();
    const std::size_t path = base.find('/', 7);
    std::string target = base.substr(path);
    zuvo::url::append_percent_encoded(target, address, zuvo::url::EncodeSet::Userinfo);
    return "GET " + target + " HTTP/1.1\r\nHost: " + base.substr(7, path - 7) + "\r\n\r\n";
}

// Starting at index 7 passes over the scheme's colon and finds the one before the port. std::stoi
// stops at the first character that is no digit, so "4000/x/" gives 4000 without cutting off the
// path.
std::uint16_t port_of(const media::MediaStreamServer& server) {
    const std::string& base = server.base_url();
    return static_cast<std::uint16_t>(std::stoi(base.substr(base.find(':', 7) + 1)));
}

// One GET on a new connection; the bytes received, head included, or 0.
std::uint64_t fetch_counting(std::uint16_t port, const std::string& request) {
    // Failure to connect, to send or to finish counting all come back as 0, which every caller's
    // comparison with file_size rejects. Callers need no separate error path.
    auto client = testing::RawLoopbackClient::connect(port);
    if (!client || !client->send(request)) {
        return 0;
    }
    // The count includes the response head, so a complete answer is larger than file_size, and
    // anything below it is a truncated body or an error.
    return client->count_until_close(std::chrono::seconds(120)).value_or(0);
}

// Puts all blocks of the file in the cache under `url`. Entries are looked up by URL and block
// index, so the later request must name the same address for these blocks to serve it.
void fill_blocks(media::MediaStores& stores, const zuvo::url::Url& url, const std::string& bytes) {
    platform::asio::io_context io;
    for (std::uint64_t index = 0; index < blocks; ++index) {
        // Content-Range gives an inclusive last byte, hence the minus one: index 1 yields "bytes
        // 1048576-2097151/33554432".
        const std::uint64_t first = index * media::media_block_bytes;
        media::MediaHeaders headers = media::local_media_response_headers("video/mp4", false);
        headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(first + media::media_block_bytes - 1) + "/" +
                                                std::to_string(file_size)});
        auto block = std::make_shared<const media::MediaBlock>(media::MediaBlock{
            std::move(headers), bytes.substr(first, media::media_block_bytes), first, file_size});
        // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame.
        // `fill` therefore has to outlive the coroutine, which holds because io.run() finishes the
        // work before this loop iteration ends and destroys it.
        auto fill = [cell = stores.sources({}).blocks->entry(url, index), block]() -> platform::Task<void> {
            auto filling = cell.get_or_fill<media::MediaStatus>(
                [block]() -> platform::Task<
                              std::expected<std::shared_ptr<const media::MediaBlock>, media::MediaStatus>> {
                    // The fill function hands back the block made above, so the cell is filled
                    // without touching a relay.
                    co_return block;
                });
            auto filled = co_await std::move(filling);
            static_cast<void>(filled);
        };
        platform::asio::co_spawn(io, fill(), platform::asio::detached);
        io.run();
        // run() leaves the context stopped once it is out of work. Without restart() the next
        // iteration's run() would return at once and its block would not be stored.
        io.restart();
    }
}

void StreamServerFromCachedBlocks(benchmark::State& state) {
    const std::string bytes = testing::patterned_bytes(file_size);
    const std::string address = "https://relay.example/media/" + std::string(64, 'c') + ".mp4";
    platform::Runtime runtime;
    const auto clock = std::make_shared<platform::SteadyClock>();
    const auto stores = std::make_shared<media::MediaStores>(clock, runtime.blocking_pool());
    // Filled before the server starts and outside the timed loop, so no round pays for building
    // blocks.
    fill_blocks(*stores, *zuvo::url::Url::parse(address), bytes);
    // The two null sources stand where the relay benchmark passes a signer and an HTTP client.
    // With neither here, the blocks filled above have to answer the whole request.
    auto server = media::start_media_stream_server(runtime.executor(), {{nullptr, nullptr}, stores, clock});
    if (!server) {
        state.SkipWithError("no server");
        return;
    }
    const std::string request = stream_request(**server, address);
    for (auto _ : state) {
        if (fetch_counting(port_of(**server), request) < file_size) {
            state.SkipWithError("short answer");
            return;
        }
    }
    // Counts the file's bytes without the response head, as the other benchmarks here do, so their
    // throughputs compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

void BareSendfileLoopOfTheSameBytes(benchmark::State& state) {
    // The same pattern and length as the cached blocks, fetched through the same fetch_counting,
    // so both sides carry the client's cost of connecting and reading.
    auto server = testing::BareSendfileServer::start(testing::patterned_bytes(file_size));
    if (!server) {
        state.SkipWithError("no server");
        return;
    }
    const std::string request = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (auto _ : state) {
        if (fetch_counting((*server)->port(), request) < file_size) {
            state.SkipWithError("short answer");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

struct RelayBench {
    std::unique_ptr<testing::TestRelay> relay;
    std::unique_ptr<testing::RelayMediaStore> store;
    std::string address;

    // The order matters: the store is built with the relay's port, so the relay must be running
    // first, and the responder can be installed only once the store exists. There is no benchmark
    // state here to report a failure to, so a relay that does not start aborts the process.
    RelayBench() {
        auto started = testing::TestRelay::start();
        if (!started) {
            std::abort();
        }
        relay = std::move(*started);
        // The store is given the public key that belongs to KeySigner's secret key, the signer the
        // benchmarks below use for their authorisations.
        store = std::make_unique<testing::RelayMediaStore>(
            "127.0.0.1:" + std::to_string(relay->port()),
            *zuvo::crypto::public_key_hex(testing::KeySigner::secret_key()));
        relay->set_responder(store->responder());
        const std::string name = testing::media_file_name("bench video", "mp4");
        store->add(name, testing::stored_media(testing::patterned_bytes(file_size), "video/mp4"));
        address = relay->url("/media/" + name);
    }
};

void StreamServerThroughTheRelay(benchmark::State& state) {
    RelayBench bench;
    const auto client = testing::client_for(*bench.relay, {.total = std::chrono::seconds(120)});
    platform::Runtime runtime;
    const auto clock = std::make_shared<platform::SteadyClock>();
    const auto signer = std::make_shared<testing::KeySigner>();
    for (auto _ : state) {
        state.PauseTiming();
        // A cache of its own each round, so that every window comes from the relay.
        auto server = media::start_media_stream_server(
            runtime.executor(), {{signer, client.get()},
                                 std::make_shared<media::MediaStores>(clock, runtime.blocking_pool()),
                                 clock});
        // The store's list grows over all rounds, so each round compares the difference: 32
        // entries before and 64 after is one round's worth.
        const std::size_t asked_before = bench.store->ranges_asked().size();
        const std::string request = stream_request(**server, bench.address);
        state.ResumeTiming();
        if (fetch_counting(port_of(**server), request) < file_size) {
            state.SkipWithError("short answer");
            return;
        }
        state.PauseTiming();
        // A round that got the right bytes with more or fewer relay requests than windows would
        // time different work, so it ends the benchmark instead of counting.
        if (bench.store->ranges_asked().size() - asked_before != blocks) {
            state.SkipWithError("not one relay request per window");
            return;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

void CurlStraightFromTheRelay(benchmark::State& state) {
    RelayBench bench;
    testing::TemporaryFolder folder;
    const std::filesystem::path authority = folder / "authority.pem";
    // curl is given the test relay's own authority, since the relay's certificate does not come
    // from one the system knows. `folder` has to live as long as the loop, because each curl run
    // reads the file again.
    testing::write_file(authority, bench.relay->certificate_authority_pem());
    const auto signer = std::make_shared<testing::KeySigner>();
    for (auto _ : state) {
        state.PauseTiming();
        // Media authorisations expire after a minute, so each round signs its own.
        auto authorization = testing::run_to_end(zuvo::app::relay::media::fetch_media_authorization(
            signer, *zuvo::url::Url::parse(bench.address), "get",
            std::string(media::media_get_authorization_content), {}));
        if (!authorization) {
            state.SkipWithError("no authorisation");
            return;
        }
        // With -f curl exits non-zero on an HTTP error status, which the check of std::system
        // below relies on. The values stand in single quotes for the shell, so none of them may
        // contain one.
        const std::string command = "curl -s -f -o /dev/null --cacert '" + authority.string() +
                                    "' -H 'Authorization: " + *authorization + "' '" + bench.address + "'";
        state.ResumeTiming();
        // The measured time includes starting a shell and the curl process as well as the
        // transfer.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

void CurlTheSameWindowsFromTheRelay(benchmark::State& state) {
    RelayBench bench;
    testing::TemporaryFolder folder;
    const std::filesystem::path authority = folder / "authority.pem";
    testing::write_file(authority, bench.relay->certificate_authority_pem());
    const auto signer = std::make_shared<testing::KeySigner>();
    for (auto _ : state) {
        state.PauseTiming();
        auto authorization = testing::run_to_end(zuvo::app::relay::media::fetch_media_authorization(
            signer, *zuvo::url::Url::parse(bench.address), "get",
            std::string(media::media_get_authorization_content), {}));
        if (!authorization) {
            state.SkipWithError("no authorisation");
            return;
        }
        const std::size_t asked_before = bench.store->ranges_asked().size();
        const std::string common =
            " --cacert '" + authority.string() + "' -H 'Authorization: " + *authorization + "'";
        std::string command = "curl -s -f";
        // Builds one command line holding all the windows. The first window adds " -r 0-1048575"
        // and the second " --next ... -r 1048576-2097151".
        for (std::uint64_t index = 0; index < blocks; ++index) {
            const std::uint64_t first = index * media::media_block_bytes;
            // --next begins a fresh set of options, so the certificate and the Authorization
            // header are repeated for each window.
            command.append(index == 0 ? "" : " --next").append(common);
            command.append(" -r ").append(std::to_string(first)).append("-");
            command.append(std::to_string(first + media::media_block_bytes - 1));
            command.append(" -o /dev/null '").append(bench.address).append("'");
        }
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.PauseTiming();
        // Confirms that the relay saw one ranged request per window, the same count the stream
        // server's cold rounds must meet, so the two results compare equal numbers of requests.
        if (bench.store->ranges_asked().size() - asked_before != blocks) {
            state.SkipWithError("not one relay request per window");
            return;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_size));
}

// Real time throughout, because much of the work happens on server threads or in a curl process,
// which the calling thread's CPU time would miss.
BENCHMARK(StreamServerFromCachedBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSendfileLoopOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
// The cold benchmarks run a fixed five rounds instead of letting the library choose a count, as
// each round moves the whole file through the relay.
BENCHMARK(StreamServerThroughTheRelay)->Unit(benchmark::kMillisecond)->Iterations(cold_rounds)->UseRealTime();
BENCHMARK(CurlStraightFromTheRelay)->Unit(benchmark::kMillisecond)->Iterations(cold_rounds)->UseRealTime();
BENCHMARK(CurlTheSameWindowsFromTheRelay)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(cold_rounds)
    ->UseRealTime();

}  // namespace zuvo::bench::media_stream_bench
