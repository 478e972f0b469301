// The memory slug rule over any text. A slug it accepts is "core", or lies under "mem/" within
// 255 bytes with no empty segment and only lowercase letters, digits, "_", "-" and "/".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/crypto/agent_memory_slug.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view slug(reinterpret_cast<const char*>(data), size);
    if (!zuvo::crypto::is_memory_slug(slug) || slug == "core") {
        return 0;
    }
    if (!slug.starts_with("mem/") || slug.size() > 255 || slug.size() < 5 || slug.ends_with("/") ||
        slug.find("//") != std::string_view::npos) {
        std::abort();
    }
    for (const char c : slug) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '/')) {
            std::abort();
        }
    }
    return 0;
}
