// 256 MiB of 64 KiB chunks into an upload spool, each chunk written on the blocking pool as
// `relay_upload_chunk` runs it, beside a bare loop making the same hop per chunk (a write and a
// SHA-256 update through platform::run_blocking): their ratio is what the spool adds. For scale,
// the bare loop without the hop shows what the per-chunk hop of the command design costs, and a
// plain copy of a file of the same size what the disk does on its own. `PairedSpoolIntake` takes
// the spool and the bare loop in turns, each round on a new file after the last round's pages
// were written out, so that neither side pays for the other's writeback.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/dispatch/blocking_work.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "platform/clock.hpp"
#include "platform/private_files.hpp"
#include "platform/runtime.hpp"
#include "testing/dirty_pages.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::bench::upload_spool_bench {

namespace media = zuvo::app::relay::media;
namespace platform = zuvo::platform;

constexpr std::size_t chunk_size = 65'536;
constexpr std::size_t total_size = 256u * 1024 * 1024;
constexpr std::size_t chunk_count = total_size / chunk_size;

std::vector<std::byte> chunk_bytes() {
    std::vector<std::byte> bytes(chunk_size);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::byte>(index * 131 % 251);
    }
    return bytes;
}

void write_and_hash(const platform::FileDescriptor& file, EVP_MD_CTX* hash,
                    const std::vector<std::byte>& chunk) {
    if (!platform::write_all(file, chunk)) {
        std::abort();
    }
    EVP_DigestUpdate(hash, chunk.data(), chunk.size());
}

// A new file for one round, replacing the last round's.
platform::FileDescriptor fresh_file(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    auto file = platform::create_private_file(path);
    if (!file) {
        std::abort();
    }
    return std::move(*file);
}

// One spool round: begin, every chunk on the blocking pool as the command writes it, take.
bool spool_round(platform::Runtime& runtime, media::Spools& spools, media::Uploads& registry,
                 const std::vector<std::byte>& chunk) {
    if (!spools.begin_upload_intake(registry, "bench", total_size)) {
        return false;
    }
    const auto blocking = runtime.blocking_pool().get_executor();
    auto upload = [&]() -> platform::Task<bool> {
        for (std::size_t index = 0; index < chunk_count; ++index) {
            auto write = [&spools, &chunk, index] {
                return spools.write_upload_chunk("bench", index * chunk_size, chunk).has_value();
            };
            const auto written =
                co_await zuvo::app::dispatch::run_on_blocking_pool(blocking, std::move(write));
            if (!written || !*written) {
                co_return false;
            }
        }
        co_return true;
    };
    return runtime.run_to_completion(upload());
}

// One bare round into a file already made: every chunk written and hashed on the blocking pool.
void bare_round(platform::Runtime& runtime, const platform::FileDescriptor& file,
                const std::vector<std::byte>& chunk) {
    EVP_MD_CTX* hash = EVP_MD_CTX_new();
    EVP_DigestInit_ex(hash, EVP_sha256(), nullptr);
    auto loop = [&]() -> platform::Task<void> {
        for (std::size_t index = 0; index < chunk_count; ++index) {
            auto step = [&file, hash, &chunk] { write_and_hash(file, hash, chunk); };
            co_await platform::run_blocking(runtime.blocking_pool(), std::move(step));
        }
    };
    runtime.run_to_completion(loop());
    unsigned char digest[32];
    EVP_DigestFinal_ex(hash, digest, nullptr);
    EVP_MD_CTX_free(hash);
    benchmark::DoNotOptimize(digest);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The spool and the bare loop in turns, each round starting with no dirty pages of the last one
// (its file removed and everything written out before the clock starts), in alternating order.
void PairedSpoolIntake(benchmark::State& state) {
    zuvo::testing::TemporaryFolder folder;
    platform::Runtime runtime;
    const auto chunk = chunk_bytes();
    const auto clock = std::make_shared<platform::SteadyClock>();
    auto spools = media::start_upload_spools(folder / "upload-spools", clock);
    media::Uploads registry(clock);
    double spool_seconds = 0;
    double bare_seconds = 0;
    bool spool_first = true;
    const auto timed_spool = [&] {
        zuvo::testing::write_out_dirty_pages();
        const auto start = std::chrono::steady_clock::now();
        const bool done = spool_round(runtime, *spools, registry, chunk);
        spool_seconds += seconds_since(start);
        benchmark::DoNotOptimize(spools->take_completed_spool("bench"));
        registry.finish("bench");
        return done;
    };
    const auto timed_bare = [&] {
        const auto file = fresh_file(folder / "bare");
        zuvo::testing::write_out_dirty_pages();
        const auto start = std::chrono::steady_clock::now();
        bare_round(runtime, file, chunk);
        bare_seconds += seconds_since(start);
        std::filesystem::remove(folder / "bare");
    };
    for (auto _ : state) {
        const double before = spool_seconds + bare_seconds;
        bool done = true;
        if (spool_first) {
            done = timed_spool();
            timed_bare();
        } else {
            timed_bare();
            done = timed_spool();
        }
        spool_first = !spool_first;
        if (!done) {
            state.SkipWithError("the spool failed");
            return;
        }
        state.SetIterationTime(spool_seconds + bare_seconds - before);
    }
    const auto megabytes = static_cast<double>(state.iterations() * total_size) / 1e6;
    state.counters["spool_MBps"] = megabytes / spool_seconds;
    state.counters["bare_MBps"] = megabytes / bare_seconds;
    state.counters["ratio"] = bare_seconds / spool_seconds;
}

void SpoolChunksOnTheBlockingPool(benchmark::State& state) {
    zuvo::testing::TemporaryFolder folder;
    platform::Runtime runtime;
    const auto chunk = chunk_bytes();
    const auto clock = std::make_shared<platform::SteadyClock>();
    auto spools = media::start_upload_spools(folder / "upload-spools", clock);
    media::Uploads registry(clock);
    for (auto _ : state) {
        if (!spool_round(runtime, *spools, registry, chunk)) {
            state.SkipWithError("chunk failed");
            return;
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(spools->take_completed_spool("bench"));
        registry.finish("bench");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_size));
}

void BareWriteAndHashOnTheBlockingPool(benchmark::State& state) {
    zuvo::testing::TemporaryFolder folder;
    platform::Runtime runtime;
    const auto chunk = chunk_bytes();
    for (auto _ : state) {
        bare_round(runtime, fresh_file(folder / "bare"), chunk);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_size));
}

void BareWriteAndHashWithoutTheHop(benchmark::State& state) {
    zuvo::testing::TemporaryFolder folder;
    const auto chunk = chunk_bytes();
    for (auto _ : state) {
        const auto file = fresh_file(folder / "bare");
        EVP_MD_CTX* hash = EVP_MD_CTX_new();
        EVP_DigestInit_ex(hash, EVP_sha256(), nullptr);
        for (std::size_t index = 0; index < chunk_count; ++index) {
            write_and_hash(file, hash, chunk);
        }
        unsigned char digest[32];
        EVP_DigestFinal_ex(hash, digest, nullptr);
        EVP_MD_CTX_free(hash);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_size));
}

void PlainFileCopy(benchmark::State& state) {
    zuvo::testing::TemporaryFolder folder;
    const auto chunk = chunk_bytes();
    {
        const auto file = fresh_file(folder / "original");
        for (std::size_t index = 0; index < chunk_count; ++index) {
            if (!platform::write_all(file, chunk)) {
                std::abort();
            }
        }
    }
    for (auto _ : state) {
        std::filesystem::copy_file(folder / "original", folder / "copy",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_size));
}

// The two compared figures run next to each other, several rounds each, in wall time.
BENCHMARK(SpoolChunksOnTheBlockingPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BareWriteAndHashOnTheBlockingPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BareWriteAndHashWithoutTheHop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(PairedSpoolIntake)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

}  // namespace zuvo::bench::upload_spool_bench
