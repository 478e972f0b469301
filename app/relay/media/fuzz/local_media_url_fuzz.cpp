#include <cstdlib>
#include <string_view>

#include "app/relay/media/local_media_url.hpp"
#include "app/relay/media/relay_media_url.hpp"

// Any text is read without a crash; what is read is a relay media URL that reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto media = zuvo::app::relay::media::parse_local_media_url(text);
    if (!media) {
        return 0;
    }
    const auto again = zuvo::app::relay::media::parse_relay_media_url(media->href());
    if (!again || again->href() != media->href()) {
        std::abort();
    }
    return 0;
}
