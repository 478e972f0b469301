#include <cstdlib>
#include <string_view>

#include "core/text/download_file_name.hpp"

// Any text is judged without a crash, and a usable name keeps its variants usable while they
// fit: numbering never makes a reserved, hidden-extension or path-like name out of a good one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    if (!zuvo::text::is_usable_file_name(name)) {
        return 0;
    }
    for (const unsigned index : {1u, 7u, 999u}) {
        const std::string candidate = zuvo::text::download_name_candidate(name, index);
        if (candidate == name || (candidate.size() <= 255 && !zuvo::text::is_usable_file_name(candidate))) {
            std::abort();
        }
    }
    return 0;
}
