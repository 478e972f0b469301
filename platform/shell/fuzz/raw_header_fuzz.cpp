#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/decimal_text.hpp"
#include "core/text/transfer_id.hpp"
#include "platform/shell/raw_request.hpp"

// The input, split at its first zero byte into a header name and a value, read the way the upload
// commands read their id, offset and channel headers. Nothing may crash, a value that reads must be
// visible ASCII, and a parsed channel must fit 32 bits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string name(input.substr(0, split));
    const std::string value(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    const zuvo::platform::shell::RequestHeaders headers = {{name, value}, {"x-zuvo-upload-id", value}};
    for (const std::string_view wanted : {std::string_view("x-zuvo-upload-id"), std::string_view(name)}) {
        const auto read = zuvo::platform::shell::raw_header(headers, wanted);
        if (!read) {
            continue;
        }
        for (const char character : *read) {
            const auto byte = static_cast<unsigned char>(character);
            if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) {
                std::abort();
            }
        }
        (void)zuvo::text::is_transfer_id(*read);
        (void)zuvo::text::parse_plain_decimal(*read);
        if (const auto channel = zuvo::platform::shell::parse_channel_header(*read);
            channel && *channel > UINT32_MAX) {
            std::abort();
        }
    }
    return 0;
}
