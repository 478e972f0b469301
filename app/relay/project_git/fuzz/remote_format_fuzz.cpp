#include <cstdlib>
#include <string_view>

#include "app/relay/project_git/repository_listing.hpp"

// Any listing is judged without a crash; one that holds no 64-character field is never SHA-256.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (zuvo::app::relay::project_git::lists_sha256_ids(text) && text.size() < 64) {
        std::abort();
    }
    return 0;
}
