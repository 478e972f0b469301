// Decoding a 2000 x 2000 PNG for the clipboard beside a bare libpng decode of the same file to
// RGBA through libpng's own simplified interface: their ratio is what the format check, the
// limits, the counted allocations and the row-by-row decode add.
#include <benchmark/benchmark.h>

#include <png.h>

#include <span>
#include <string>
#include <vector>

#include "app/relay/media/clipboard_image_decoding.hpp"
#include "testing/clipboard_image_fixtures.hpp"

namespace zuvo::bench::clipboard_image_bench {

const std::string& bench_png() {
    static const std::string png = zuvo::testing::encode_png(zuvo::testing::patterned_rgba(2000, 2000, true));
    return png;
}

void BM_DecodeImageForClipboard(benchmark::State& state) {
    const std::string& png = bench_png();
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
    for (auto _ : state) {
        auto decoded = zuvo::app::relay::media::decode_image_for_clipboard(bytes);
        if (!decoded) {
            state.SkipWithError(decoded.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(decoded->pixels.data());
    }
}

void BM_BareLibpngDecodeToRgba(benchmark::State& state) {
    const std::string& png = bench_png();
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
            state.SkipWithError("libpng could not read the header");
            return;
        }
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
            state.SkipWithError("libpng could not decode");
            return;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

BENCHMARK(BM_DecodeImageForClipboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpngDecodeToRgba)->Unit(benchmark::kMillisecond);

}  // namespace zuvo::bench::clipboard_image_bench
