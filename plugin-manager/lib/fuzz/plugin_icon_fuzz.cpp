// Any bytes as an icon of either kind: the first byte picks the kind and whether the bytes are
// led by the kind's signature, so the decoders themselves see most inputs.
#include <cstdint>
#include <string>

#include "plugin-manager/lib/plugin_icon.hpp"

namespace pm = zuvo::plugin_manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto kind = (data[0] & 1) != 0 ? pm::IconKind::Jpeg : pm::IconKind::Png;
    std::string bytes;
    if ((data[0] & 2) != 0) {
        bytes = kind == pm::IconKind::Png ? std::string("\x89PNG\r\n\x1a\n") : std::string("\xFF\xD8\xFF");
    }
    bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto result = pm::validate_plugin_icon(bytes, kind);
    if (!result && result.error().empty()) {
        std::abort();
    }
    return 0;
}
