// Answering ranges of relay media from cached 1 MiB blocks, as the media scheme does for a page
// that seeks within a file it has read, beside a bare memcpy of the same bytes into a buffer made
// once: their ratio is what the cache's lookup, cell and answer building add. Run
// for 1 MiB windows (one whole block each) and 64 KiB windows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "app/relay/media/media_block_cache.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"

namespace zuvo::bench::media_blocks_bench {

namespace media = zuvo::app::relay::media;
namespace platform = zuvo::platform;

constexpr std::uint64_t cached_blocks = 8;

zuvo::url::Url bench_media_url() {
    return *zuvo::url::Url::parse("https://relay.example/media/" + std::string(64, 'c') + ".mp4");
}

std::string block_bytes(std::uint64_t index) {
    std::string bytes(media::media_block_bytes, '\0');
    for (std::size_t offset = 0; offset < bytes.size(); ++offset) {
        bytes[offset] = static_cast<char>((offset * 131 + index) % 251);
    }
    return bytes;
}

// Fills the cache with blocks as the relay would have sent them, without a relay.
void fill_cache(media::MediaBlockCache& cache, platform::asio::io_context& io) {
    const zuvo::url::Url url = bench_media_url();
    const std::uint64_t total = cached_blocks * media::media_block_bytes;
    for (std::uint64_t index = 0; index < cached_blocks; ++index) {
        auto block = std::make_shared<const media::MediaBlock>(
            media::MediaBlock{media::local_media_response_headers("video/mp4", false), block_bytes(index),
                              index * media::media_block_bytes, total});
        auto fill = [cell = cache.entry(url, index), block]() -> platform::Task<void> {
            // Named, not a temporary of the co_await expression: g++ 12 destroys the captures of
            // such temporaries twice.
            auto filling = cell.get_or_fill<media::MediaStatus>(
                [block]() -> platform::Task<
                              std::expected<std::shared_ptr<const media::MediaBlock>, media::MediaStatus>> {
                    co_return block;
                });
            auto filled = co_await std::move(filling);
            static_cast<void>(filled);
        };
        platform::asio::co_spawn(io, fill(), platform::asio::detached);
        io.run();
        io.restart();
    }
}

void DownloadMediaBlocksFromTheCache(benchmark::State& state) {
    const auto window = static_cast<std::uint64_t>(state.range(0));
    platform::Runtime runtime;
    platform::SteadyClock clock;
    media::MediaBlockCache cache;
    media::MediaSpools spools(clock, runtime.blocking_pool());
    // The answers are made on this thread, so only the cache's own work is measured.
    platform::asio::io_context io;
    fill_cache(cache, io);
    const media::MediaSources sources{{nullptr, nullptr}, &cache, &spools};
    const zuvo::url::Url url = bench_media_url();
    std::uint64_t step = 0;
    for (auto _ : state) {
        const std::uint64_t first = (step++ % (cached_blocks * media::media_block_bytes / window)) * window;
        auto answer_once = [&]() -> platform::Task<void> {
            auto answering = media::download_media_blocks(sources, url, first, first + window - 1,
                                                          media::media_spool_size_cap);
            auto answer = co_await std::move(answering);
            if (!answer || answer->body.size() != window) {
                std::abort();
            }
            benchmark::DoNotOptimize(answer->body.data());
        };
        platform::asio::co_spawn(io, answer_once(), platform::asio::detached);
        io.run();
        io.restart();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * window));
}

void MemcpyOfTheSameBytes(benchmark::State& state) {
    const auto window = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> blocks;
    for (std::uint64_t index = 0; index < cached_blocks; ++index) {
        blocks.push_back(block_bytes(index));
    }
    // A buffer made once: the bare copy pays for no allocation at all.
    std::string answer(window, '\0');
    std::uint64_t step = 0;
    for (auto _ : state) {
        const std::uint64_t first = (step++ % (cached_blocks * media::media_block_bytes / window)) * window;
        std::memcpy(answer.data(), blocks[first >> 20].data() + (first & (media::media_block_bytes - 1)),
                    window);
        benchmark::DoNotOptimize(answer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * window));
}

BENCHMARK(DownloadMediaBlocksFromTheCache)->Arg(1'048'576)->Arg(65'536);
BENCHMARK(MemcpyOfTheSameBytes)->Arg(1'048'576)->Arg(65'536);

}  // namespace zuvo::bench::media_blocks_bench
