// Parsing and writing a 1 MB document of chat-like records: our strict reader and writer against
// nlohmann::json's own parse and dump, plus typed reading and writing of the same records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"

namespace zuvo::bench::json_bench {

namespace json = zuvo::json;

// Chat messages travel as signed events.
using ChatMessage = zuvo::crypto::SignedEvent;

// Gives the same text for the same seed on every run, so the document does not vary between runs.
// The digits come from a 64-bit xorshift. The + 1 matters for seed 0: xorshift never leaves a zero
// state and would yield only '0', whereas state 1 becomes 0x40822041 after one step and gives the
// digit '1'.
std::string hex_text(std::size_t seed, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(length, '0');
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& digit : text) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        digit = digits[state & 0x0F];
    }
    return text;
}

const std::string& chat_document() {
    // Built on the first call and kept, so all benchmarks share one text. Each of them calls this
    // function before its timed loop, which keeps the building out of the measurement.
    static const std::string document = [] {
        std::vector<ChatMessage> messages;
        std::size_t size = 0;
        // Adds up messages written one at a time and stops once the sum reaches 1,000,000. The
        // brackets and commas of the final array come on top, so the document is slightly larger.
        for (std::size_t index = 0; size < 1'000'000; ++index) {
            ChatMessage message;
            message.id = hex_text(index, 64);
            // Authors repeat every 37 messages, so messages 0 and 37 share a key.
            message.pubkey = hex_text(index % 37, 64);
            message.created_at = 1'700'000'000 + index * 17;
            message.kind = 9;
            // Seed index + 1 makes the "e" tag the id of the next message. The "p" tag is one of
            // the first eleven authors' keys.
            message.tags = {{"e", hex_text(index + 1, 64), "wss://relay.example", "root"},
                            {"p", hex_text(index % 11, 64)}};
            // Quotes and a newline force escaping, and the two-byte and four-byte UTF-8 characters
            // exercise the multi-byte paths. The space after \xA0 also ends that hex escape, which
            // would otherwise swallow the digits of 10:30.
            message.content = "Message " + std::to_string(index) +
                              ": see you at the huddle \xC3\xA0 10:30, bring the \"notes\"\n\xF0\x9F\x98\x80";
            message.sig = hex_text(index + 7, 128);
            size += json::write(message).size();
            messages.push_back(std::move(message));
        }
        return json::write(messages);
    }();
    return document;
}

void ParseOurs(benchmark::State& state) {
    const std::string& document = chat_document();
    for (auto _ : state) {
        // The value is destroyed at the end of each iteration, so freeing the parsed tree is timed
        // along with building it, here and in ParseNlohmann.
        auto value = json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(ParseOurs);

void ParseNlohmann(benchmark::State& state) {
    const std::string& document = chat_document();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(ParseNlohmann);

void WriteOurs(benchmark::State& state) {
    const std::string& document = chat_document();
    // Parsed once outside the loop so that only writing is timed. Both write benchmarks start from
    // an nlohmann::json tree and differ in the writer.
    const nlohmann::json value = json::parse(document).value();
    for (auto _ : state) {
        auto text = json::dump(value);
        benchmark::DoNotOptimize(text);
    }
    // The rate is based on the document's length, not on the length of text, so every benchmark
    // here divides by the same number of bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(WriteOurs);

void WriteNlohmann(benchmark::State& state) {
    const std::string& document = chat_document();
    const nlohmann::json value = nlohmann::json::parse(document);
    for (auto _ : state) {
        auto text = value.dump();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(WriteNlohmann);

void ReadRecordsFromText(benchmark::State& state) {
    const std::string& document = chat_document();
    for (auto _ : state) {
        auto messages = json::read_text<std::vector<ChatMessage>>(document);
        benchmark::DoNotOptimize(messages);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(ReadRecordsFromText);

void WriteRecords(benchmark::State& state) {
    const std::string& document = chat_document();
    // Reading the records back from the document gives this benchmark the same messages as the
    // others; value() is taken before the loop, so the reading is not timed.
    const auto messages = json::read_text<std::vector<ChatMessage>>(document).value();
    for (auto _ : state) {
        auto text = json::write(messages);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(WriteRecords);

}  // namespace zuvo::bench::json_bench
