// Reading and writing the event archive's stored events: 10,000 signed agent events whose texts
// are 1 to 4 KB, each beside a bare nlohmann::json baseline doing the same work in the same run
// (parse and convert to the record; dump a value). Compare the pairs' times per run.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/agent_event.hpp"

namespace zuvo::bench::agent_event_bench {

namespace crypto = zuvo::crypto;

constexpr std::size_t event_count = 10'000;

// Draws one number from the shared engine per digit, so a 64-digit text moves it on by 64 draws.
// Adding, removing or reordering calls changes all the data that follows.
std::string hex_text(std::mt19937_64& engine, std::size_t length) {
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string text(length, '0');
    for (char& digit : text) {
        digit = digits[engine() % 16];
    }
    return text;
}

// Content a writer must escape now and then: quotation marks, line breaks, a few non-ASCII
// characters; whole patterns, then ASCII up to the length, so that it stays UTF-8.
std::string content_text(std::size_t length) {
    // The doubled backslash puts a backslash and the letter n into the text, so a JSON writer must
    // escape it as well as the quotation marks. In UTF-8 the pattern takes 39 bytes, two for each
    // accented letter.
    static constexpr std::string_view pattern = "{\"step\":\"observe\",\"note\":\"r\u00e9sum\u00e9\\n\"} ";
    std::string text;
    text.reserve(length);
    // Stopping before a pattern would overrun keeps the subtraction below from wrapping. For
    // length 600, 15 patterns fill 585 bytes, a 16th would need 624, and 15 dots make up the rest.
    while (text.size() + pattern.size() <= length) {
        text.append(pattern);
    }
    text.append(length - text.size(), '.');
    return text;
}

const std::vector<crypto::AgentEvent>& event_fixture() {
    // Built on the first call and then shared by reference. The benchmarks call this before their
    // timed loops, so the building is not measured.
    static const std::vector<crypto::AgentEvent> events = [] {
        // The seed is fixed, so each run reads and writes the same events.
        std::mt19937_64 engine(18);
        std::vector<crypto::AgentEvent> built;
        built.reserve(event_count);
        for (std::size_t index = 0; index < event_count; ++index) {
            crypto::AgentEvent event;
            // The id and signature are random digits of the right length, not a hash or signature
            // of this event, so a reader that verified them would refuse the fixture.
            event.id = hex_text(engine, 64);
            event.pubkey = hex_text(engine, 64);
            event.sig = hex_text(engine, 128);
            event.created_at = 1'700'000'000 + index;
            event.kind = 24200;
            event.tags = {{"p", hex_text(engine, 64)}, {"e", hex_text(engine, 64), "wss://relay.example"}};
            // With the keys, ids and tags, 1 to 4 KB of text per event.
            event.content = content_text(600 + engine() % 3400);
            built.push_back(std::move(event));
        }
        return built;
    }();
    return events;
}

// The stored form is made once by the encoder under test, so both reading benchmarks parse
// identical text.
const std::vector<std::string>& text_fixture() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> built;
        for (const crypto::AgentEvent& event : event_fixture()) {
            std::string text;
            crypto::encode_agent_event(event, text);
            built.push_back(std::move(text));
        }
        return built;
    }();
    return texts;
}

// Counts the encoded texts, not the content alone. All four benchmarks use this figure, so their
// byte rates share one measure.
std::int64_t fixture_bytes() {
    std::int64_t bytes = 0;
    for (const std::string& text : text_fixture()) {
        bytes += static_cast<std::int64_t>(text.size());
    }
    return bytes;
}

// Fills the same record as the real reader, so the baseline also pays for copying the strings and
// tags. A missing key or a value of the wrong JSON type throws.
crypto::AgentEvent converted(const nlohmann::json& value) {
    crypto::AgentEvent event;
    event.id = value.at("id").get<std::string>();
    event.pubkey = value.at("pubkey").get<std::string>();
    event.sig = value.at("sig").get<std::string>();
    event.created_at = value.at("created_at").get<std::uint64_t>();
    event.kind = value.at("kind").get<std::uint16_t>();
    event.tags = value.at("tags").get<std::vector<crypto::Tag>>();
    event.content = value.at("content").get<std::string>();
    return event;
}

void BM_ReadStoredEvents(benchmark::State& state) {
    const auto& texts = text_fixture();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            auto event = crypto::read_stored_agent_event(text);
            // A refused text ends the benchmark with its error, so a fast failure cannot pass for
            // a fast read.
            if (!event) {
                state.SkipWithError(event.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(event);
        }
    }
    // One iteration covers the whole fixture, hence iterations times its bytes.
    state.SetBytesProcessed(state.iterations() * fixture_bytes());
}
BENCHMARK(BM_ReadStoredEvents)->Unit(benchmark::kMillisecond);

void BM_BaselineParseAndConvertEvents(benchmark::State& state) {
    const auto& texts = text_fixture();
    for (auto _ : state) {
        for (const std::string& text : texts) {
            auto event = converted(nlohmann::json::parse(text));
            benchmark::DoNotOptimize(event);
        }
    }
    state.SetBytesProcessed(state.iterations() * fixture_bytes());
}
BENCHMARK(BM_BaselineParseAndConvertEvents)->Unit(benchmark::kMillisecond);

void BM_WriteStoredEvents(benchmark::State& state) {
    const auto& events = event_fixture();
    for (auto _ : state) {
        for (const crypto::AgentEvent& event : events) {
            // A fresh string for each event makes the encoder pay for its allocation, as dump()
            // does by returning a new one.
            std::string text;
            crypto::encode_agent_event(event, text);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetBytesProcessed(state.iterations() * fixture_bytes());
}
BENCHMARK(BM_WriteStoredEvents)->Unit(benchmark::kMillisecond);

void BM_BaselineDumpEvents(benchmark::State& state) {
    // The trees are parsed before the timed loop, leaving the dump alone to be measured.
    std::vector<nlohmann::json> values;
    for (const std::string& text : text_fixture()) {
        values.push_back(nlohmann::json::parse(text));
    }
    for (auto _ : state) {
        for (const nlohmann::json& value : values) {
            auto text = value.dump();
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetBytesProcessed(state.iterations() * fixture_bytes());
}
BENCHMARK(BM_BaselineDumpEvents)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::agent_event_bench
