// Reading and writing the largest huddle view the presentation check accepts: every list at its
// most entries and every text at its most bytes (rows carry four attachments each, a count the
// check leaves open). Reading is timed both from text and from a parsed value, as commands get it.
#include <benchmark/benchmark.h>

#include <string>

#include "app/records/huddle_presentation.hpp"
#include "app/records/huddle_view.hpp"
#include "core/json/json.hpp"

namespace zuvo::bench::records_bench {

namespace json = zuvo::json;
namespace records = zuvo::app::records;

// Text of exactly `length` bytes with the quotation marks and line breaks a writer must escape.
std::string filled_text(std::size_t length) {
    // The pattern is 34 bytes of ASCII, so cutting it anywhere never splits a character.
    static constexpr std::string_view pattern = "See the \"notes\" before the huddle\n";
    std::string text;
    text.reserve(length);
    while (text.size() < length) {
        // The last piece is cut to the bytes still wanted: for a length of 64 the loop appends 34
        // and then 30. A length of 0 skips the loop and gives an empty text.
        text.append(pattern.substr(0, length - text.size()));
    }
    return text;
}

// Its seven filled texts come to 37,376 bytes before escaping: four of 8,192, one of 4,096 and two
// of 256.
records::DiscussionAttachment largest_attachment() {
    records::DiscussionAttachment attachment;
    attachment.url = filled_text(8192);
    attachment.kind = "video";
    attachment.mime = filled_text(256);
    // The largest unsigned 64-bit number, which also takes the most digits to write, twenty.
    attachment.size = 18446744073709551615u;
    attachment.name = filled_text(4096);
    attachment.duration = 86399.875;
    attachment.voice_note = false;
    // Parentheses matter here: they make 100 entries of value 100, where braces would make a list
    // of just two entries.
    attachment.waveform = std::vector<std::uint8_t>(100, 100);
    attachment.dimensions = records::AttachmentDimensions{4294967295u, 4294967295u};
    attachment.blurhash = filled_text(256);
    attachment.preview_url = filled_text(8192);
    attachment.source = filled_text(8192);
    attachment.preview_source = filled_text(8192);
    return attachment;
}

// Built from the inside out, because `assign` copies its argument: the attachment must be finished
// before the row takes it, and the row before the discussion does.
records::View largest_view() {
    records::DiscussionRow row;
    row.id = filled_text(128);
    row.author_id = filled_text(128);
    row.channel_id = filled_text(128);
    // Four attachments bring 149,504 bytes of text to each row, more than the 65,536 of the
    // message itself.
    row.attachments.assign(4, largest_attachment());
    row.author = filled_text(4096);
    row.picture = filled_text(8192);
    row.picture_url = filled_text(8192);
    row.text = filled_text(65536);
    row.mentions = {filled_text(64), filled_text(64)};
    row.mention_names = {{filled_text(64), filled_text(64)}};
    row.edited = true;
    row.attachment_seams = {0, 100, 1000};
    row.mention_references = {filled_text(64)};
    row.time = 1'700'000'000'000;
    row.delivery = "accepted";

    records::Discussion discussion;
    discussion.composer = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    discussion.version = 18446744073709551615u;
    discussion.status = "loading";
    discussion.error = filled_text(8192);
    // The rows outweigh everything else. One row holds 236,224 bytes of filled text, 149,504 in
    // attachments and 86,720 of its own, so 200 rows come to about 47 million bytes before
    // escaping.
    discussion.rows.assign(200, row);

    records::AudioSettings settings;
    // Inputs and outputs together are 256 entries of 8,192 bytes, which is 2 MiB of text.
    settings.inputs.assign(128, {filled_text(4096), filled_text(4096)});
    settings.outputs.assign(128, {filled_text(4096), filled_text(4096)});
    settings.input = filled_text(4096);
    settings.output = filled_text(4096);
    settings.error = filled_text(8192);

    records::View view;
    view.id = "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    view.title = filled_text(4096);
    view.phase = "connecting";
    view.error = filled_text(8192);
    view.level = 0.7071f;
    // Each participant has 128 + 4,096 + 8,192 = 12,416 bytes of text, about 3.2 million for all
    // 256.
    view.participants.assign(256, {filled_text(128), filled_text(4096), filled_text(8192), false, 0.333f});
    view.audio_settings = settings;
    view.discussion = discussion;
    view.discussion_open = true;
    view.video = records::VideoAccess{"wss://video.example/" + std::string(2048 - 20, 'a'),
                                      std::string(8192, 'T'), 18446744073709551615u};
    view.audio_command = records::AudioCommand{18446744073709551615u, "output", filled_text(4096)};
    return view;
}

// Built and checked once, on the first call, then shared by reference. The abort stops the run if
// the fixture and the limits of the check drift apart, so that no figure is reported for a view
// the check refuses.
const records::View& view_fixture() {
    static const records::View view = [] {
        records::View built = largest_view();
        if (!records::huddle_presentation_validate(built)) {
            std::abort();
        }
        return built;
    }();
    return view;
}

// Also the measure for the throughput figures: its size counts the escaped JSON, not the bare text
// of the fields.
const std::string& text_fixture() {
    static const std::string text = records::encode_huddle_view(view_fixture());
    return text;
}

void BM_WriteLargestView(benchmark::State& state) {
    const records::View& view = view_fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(records::encode_huddle_view(view));
    }
    // `text_fixture` is called only after the loop, so if this is its first use, the extra
    // encoding it does stays out of the timing.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_fixture().size()));
}
BENCHMARK(BM_WriteLargestView)->Unit(benchmark::kMillisecond);

void BM_ReadLargestViewFromText(benchmark::State& state) {
    const std::string& text = text_fixture();
    for (auto _ : state) {
        auto view = json::read_text<records::View>(text);
        if (!view) {
            // `SkipWithError` only marks the run as failed; the `break` is what leaves the loop.
            state.SkipWithError(view.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(view);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_fixture().size()));
}
BENCHMARK(BM_ReadLargestViewFromText)->Unit(benchmark::kMillisecond);

// What a command does with its argument: the payload is parsed once, then the view is read
// from the value and checked.
void BM_ParseReadAndCheckLargestView(benchmark::State& state) {
    // Fetched before the loop, so building and encoding the fixture is not timed, while the parse
    // inside the loop is.
    const std::string& text = text_fixture();
    for (auto _ : state) {
        const auto value = json::parse(text);
        auto view = json::read_value<records::View>(*value);
        // The order matters: the view is dereferenced for the check only once it is known to have
        // been read.
        if (!view || !records::huddle_presentation_validate(*view)) {
            state.SkipWithError("the view did not read back");
            break;
        }
        benchmark::DoNotOptimize(view);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_fixture().size()));
}
BENCHMARK(BM_ParseReadAndCheckLargestView)->Unit(benchmark::kMillisecond);

void BM_ReadLargestViewFromValue(benchmark::State& state) {
    // Parsed once outside the loop, so that only the step from value to view is timed. The
    // distance to `BM_ParseReadAndCheckLargestView` is the cost of parsing and checking.
    const auto value = json::parse(text_fixture());
    for (auto _ : state) {
        auto view = json::read_value<records::View>(*value);
        benchmark::DoNotOptimize(view);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_fixture().size()));
}
BENCHMARK(BM_ReadLargestViewFromValue)->Unit(benchmark::kMillisecond);

// Reports no bytes per second, since the check goes over a view already in memory and no text is
// read or written.
void BM_CheckLargestView(benchmark::State& state) {
    const records::View& view = view_fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(records::huddle_presentation_validate(view));
    }
}
BENCHMARK(BM_CheckLargestView)->Unit(benchmark::kMicrosecond);

}  // namespace zuvo::bench::records_bench
