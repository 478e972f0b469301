// Writing a process's output messages: 64 KiB pieces of terminal-like text (line breaks, tabs,
// quotation marks, escape sequences, non-ASCII letters) as ProcessEvent messages, against
// nlohmann::json's dump of the same object, built once beforehand.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/records/plugin_host_results.hpp"

namespace zuvo::bench::process_event_bench {

namespace records = zuvo::app::records;

constexpr std::size_t chunk_bytes = 64 * 1024;

const std::string& output_chunk() {
    static const std::string chunk = [] {
        static constexpr std::string_view lines[] = {
            "[build] Compiling src/main.rs (target \"x86_64\")\n",
            "\tat Object.<anonymous> (/home/ana/project/index.js:12:7)\n",
            "\x1b[32mok\x1b[0m  caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9 \xe2\x9c\x93 passed in 0.42s\n",
            "warning: unused variable `count` --> C:\\work\\lib.rs:40:9\r\n",
        };
        std::string text;
        text.reserve(chunk_bytes);
        for (std::size_t index = 0; text.size() < chunk_bytes; ++index) {
            const std::string_view line = lines[index % std::size(lines)];
            text.append(line.substr(0, chunk_bytes - text.size()));
        }
        return text;
    }();
    return chunk;
}

// Cuts off a partly written UTF-8 sequence so the baseline's own check accepts the text.
std::string valid_chunk() {
    std::string text = output_chunk();
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
        text.pop_back();
    }
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) {
        text.pop_back();
    }
    return text;
}

void BM_WriteProcessOutputMessage(benchmark::State& state) {
    const records::ProcessEvent event = records::ProcessOutput{valid_chunk()};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = records::encode_process_event(event);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteProcessOutputMessage)->Unit(benchmark::kMicrosecond);

void BM_BaselineDumpOfTheSameObject(benchmark::State& state) {
    const nlohmann::json object = {{"type", "stdout"}, {"data", valid_chunk()}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = object.dump();
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BaselineDumpOfTheSameObject)->Unit(benchmark::kMicrosecond);

}  // namespace zuvo::bench::process_event_bench
