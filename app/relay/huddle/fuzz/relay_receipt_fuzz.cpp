// Any bytes as the relay's receipt under any status: success only for a 2xx answer, and every
// failure names the action and holds no control character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/relay/huddle/relay_receipt.hpp"
#include "core/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto status = static_cast<std::uint16_t>(data[0] * 3);
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string id(64, 'e');
    const auto judged = zuvo::app::relay::huddle::read_relay_receipt(status, body, id, "update the Huddle");
    if (judged && (status < 200 || status > 299)) {
        std::abort();
    }
    if (!judged) {
        if (judged.error().find("update the Huddle") == std::string::npos ||
            !zuvo::text::is_valid_utf8(judged.error())) {
            std::abort();
        }
        for (const char32_t point : zuvo::text::decode_utf8_lossy(judged.error())) {
            if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) {
                std::abort();
            }
        }
    }
    return 0;
}
