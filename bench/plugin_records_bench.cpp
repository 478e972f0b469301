// Writing and reading an artifact whose page module is 8 MiB of bundled JavaScript (quotes, tabs,
// line breaks, a solidus, non-ASCII text): encode_artifact_json against nlohmann::json's dump of
// the same object, built once beforehand, and parse_plugin_artifact of the written text against
// nlohmann::json's parse of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::bench::plugin_records_bench {

namespace records = zuvo::plugin_manager::records;

// Compares two JSON writers and two JSON readers on one artifact, which is built on first use and
// then shared. The writers start from the finished artifact or the finished nlohmann value, the
// readers from one text made by encode_artifact_json, and all of that is prepared before the timed
// loops. The writers count code bytes and the readers count text bytes, so byte rates compare
// within a pair, not between pairs.
constexpr std::size_t code_bytes = 8 * 1024 * 1024;

const records::Artifact& large_artifact() {
    static const records::Artifact artifact = [] {
        static constexpr std::string_view lines[] = {
            "export function render(root, state) {\n",
            "\tconst title = state.title ?? \"Untitled\";\n",
            "\troot.innerHTML = `<h1 class=\"title\">${title}</h1>`; // caf\xc3\xa9 \xe2\x9c\x93\n",
            "\tif (path.startsWith('/')) { return fetch(\"/api/items?limit=50\"); }\n",
            "}\n",
        };
        records::Artifact built;
        built.manifest.id = "demo.large";
        built.manifest.name = "Large";
        built.manifest.api_version = 1;
        built.manifest.host = records::HostGrants{};
        built.code.reserve(code_bytes);
        for (std::size_t index = 0; built.code.size() < code_bytes; ++index) {
            built.code.append(lines[index % std::size(lines)]);
        }
        // Cuts off what the last append wrote past the limit. The five lines take 216 bytes
        // together, so 8,388,608 bytes are 38,836 rounds plus 32 bytes of the first line, and the
        // cut falls in ASCII. If changed lines made it fall inside a multi-byte character, the
        // text would be invalid UTF-8, on which nlohmann's dump throws.
        built.code.resize(code_bytes);
        return built;
    }();
    return artifact;
}

// Spelled out by hand, so a field added to the artifact above has to be added here too, or the two
// writers no longer do the same work. The two empty arrays stand for the empty HostGrants.
nlohmann::json as_nlohmann(const records::Artifact& artifact) {
    return {
        {"manifest",
         {{"id", artifact.manifest.id},
          {"name", artifact.manifest.name},
          {"apiVersion", artifact.manifest.api_version},
          {"host", {{"commands", nlohmann::json::array()}, {"networkOrigins", nlohmann::json::array()}}}}},
        {"code", artifact.code}};
}

void EncodeArtifactOurs(benchmark::State& state) {
    const records::Artifact& artifact = large_artifact();
    for (auto _ : state) {
        auto bytes = records::encode_artifact_json(artifact);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code_bytes));
}
BENCHMARK(EncodeArtifactOurs)->Unit(benchmark::kMillisecond);

void EncodeArtifactNlohmann(benchmark::State& state) {
    const nlohmann::json value = as_nlohmann(large_artifact());
    for (auto _ : state) {
        auto bytes = value.dump();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code_bytes));
}
BENCHMARK(EncodeArtifactNlohmann)->Unit(benchmark::kMillisecond);

void ParseArtifactOurs(benchmark::State& state) {
    const std::string text = records::encode_artifact_json(large_artifact());
    for (auto _ : state) {
        auto artifact = records::parse_plugin_artifact(text);
        benchmark::DoNotOptimize(artifact);
    }
    // The written text is longer than the code, since each quote, tab and line break in it takes
    // an escape.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseArtifactOurs)->Unit(benchmark::kMillisecond);

void ParseArtifactNlohmann(benchmark::State& state) {
    // Uses our encoder's text here too, so that both parsers read identical bytes.
    const std::string text = records::encode_artifact_json(large_artifact());
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseArtifactNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::plugin_records_bench
