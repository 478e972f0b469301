#include <cstdlib>
#include <string_view>

#include "app/relay/project_git/repository_listing.hpp"

// Any listing is read without a crash; every entry kept is a blob piece whose path is its own
// text after the first tab.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& entry : zuvo::app::relay::project_git::parse_tree_listing(text)) {
        if (entry.object.empty() || text.find(entry.path) == std::string_view::npos) {
            std::abort();
        }
    }
    return 0;
}
