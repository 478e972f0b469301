// Any text as a picture: a decoded one is one of the four image types, and writing its bytes
// back as a data URI decodes to the same image.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent-controller/app_agent/agent_porting.hpp"
#include "core/text/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto image = zuvo::agent_controller::app_agent::decode_agent_avatar_data_uri(text);
    if (!image) {
        return 0;
    }
    if (image->media_type != "image/png" && image->media_type != "image/jpeg" &&
        image->media_type != "image/gif" && image->media_type != "image/webp") {
        std::abort();
    }
    const std::string again =
        "data:" + image->media_type + ";base64," + zuvo::text::base64_encode(image->bytes);
    const auto decoded = zuvo::agent_controller::app_agent::decode_agent_avatar_data_uri(again);
    if (!decoded || decoded->bytes != image->bytes) {
        std::abort();
    }
    return 0;
}
