// Any bytes as an admission reply: a JSON value, or a refusal text of at most 240 characters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio-client/admission_reply.hpp"
#include "core/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply =
        zuvo::audio_client::read_admission_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!reply &&
        (!zuvo::text::is_valid_utf8(reply.error()) ||
         zuvo::text::scalar_count(reply.error()) > zuvo::audio_client::relay_reason_character_limit)) {
        std::abort();
    }
    return 0;
}
