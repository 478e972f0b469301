// Any bytes as a dropped file's path (up to the first line feed) and an icon's base64 text (the
// rest): a path that is let through never leaves the dropped folder, and decoded base64 encodes
// back to the same text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/base64.hpp"
#include "plugin-manager/imports/dropped_folder.hpp"

namespace pm = zuvo::plugin_manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    const auto path = input.substr(0, line_end);
    if (pm::dropped_file_limit(path)) {
        if (path.find_first_of(":\\") != std::string_view::npos) {
            std::abort();
        }
        for (std::size_t start = 0; start <= path.size();) {
            const auto end = std::min(path.find('/', start), path.size());
            const auto part = path.substr(start, end - start);
            if (part.empty() || part == "." || part == "..") {
                std::abort();
            }
            start = end + 1;
        }
    }
    if (line_end == std::string_view::npos) {
        return 0;
    }
    const auto text = input.substr(line_end + 1);
    const auto decoded = pm::decode_dropped_base64(text);
    if (decoded) {
        const auto again = zuvo::text::base64_encode(
            std::span(reinterpret_cast<const std::uint8_t*>(decoded->data()), decoded->size()));
        if (again != text) {
            std::abort();
        }
    }
    return 0;
}
