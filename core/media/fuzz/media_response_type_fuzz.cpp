#include <cstdlib>
#include <string_view>

#include "core/media/media_response_type.hpp"
#include "core/media/mime_type.hpp"

// Whatever a relay labels its media, the page is told a valid type: inline only for images but
// SVG, video and audio, and everything else an octet stream to download.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const zuvo::media::MediaResponseType type = zuvo::media::media_response_type(text);
    if (!zuvo::media::is_valid_mime_type(type.mime_type)) {
        std::abort();
    }
    const std::string_view announced = type.mime_type;
    const bool inline_kind = (announced.starts_with("image/") && announced != "image/svg+xml") ||
                             announced.starts_with("video/") || announced.starts_with("audio/");
    if (type.attachment == inline_kind || (type.attachment && announced != zuvo::media::opaque_media_type)) {
        std::abort();
    }
    for (const char character : announced) {
        if (character >= 'A' && character <= 'Z') {
            std::abort();
        }
    }
    return 0;
}
