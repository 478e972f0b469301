#include <cstdlib>
#include <string>
#include <string_view>

#include "core/media/media_content_range.hpp"

// A relay's Content-Range never crashes the reader, and whatever it accepts writes back to a
// text it accepts again with the same numbers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto range = zuvo::media::parse_media_content_range(text);
    if (!range) {
        return 0;
    }
    if (!text.starts_with("bytes ")) {
        std::abort();
    }
    const std::string written = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) +
                                "/" + std::to_string(range->total);
    if (zuvo::media::parse_media_content_range(written) != range) {
        std::abort();
    }
    return 0;
}
