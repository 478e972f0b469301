#include <cstdlib>
#include <string_view>

#include "app/relay/project_git/repository_listing.hpp"

// Any log is read without a crash, one commit per four NUL-ended pieces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t pieces = 1;
    for (const char character : text) {
        pieces += character == '\0' ? 1 : 0;
    }
    if (zuvo::app::relay::project_git::parse_commit_log(text).size() != pieces / 4) {
        std::abort();
    }
    return 0;
}
