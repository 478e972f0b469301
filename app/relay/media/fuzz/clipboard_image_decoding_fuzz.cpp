#include <cstdlib>
#include <span>

#include "app/relay/media/clipboard_image_decoding.hpp"

// Any bytes, in any of the four formats or none, are decoded or refused with one of the two
// texts, never a crash; a decoded image is exactly its RGBA size and within the limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto decoded = zuvo::app::relay::media::decode_image_for_clipboard(std::span(data, size));
    if (!decoded) {
        if (decoded.error() != "Could not decode image" && decoded.error() != "Image too large to copy") {
            std::abort();
        }
        return 0;
    }
    const std::size_t expected = static_cast<std::size_t>(decoded->width) * decoded->height * 4;
    if (decoded->pixels.size() != expected || expected > zuvo::app::relay::media::clipboard_image_limit) {
        std::abort();
    }
    return 0;
}
