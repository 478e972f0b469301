// Any bytes as git's NUL-separated tree listing: the parser never crashes, every path it keeps is
// UTF-8, and every plugin folder it finds is a leading part of a kept path.
#include <cstdint>
#include <string_view>

#include "core/text/utf8.hpp"
#include "plugin-manager/imports/repository_tree.hpp"

namespace pm = zuvo::plugin_manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto tree = pm::parse_repository_tree(input);
    if (!tree) {
        return 0;
    }
    for (const auto& [path, object] : tree->blobs) {
        if (!zuvo::text::is_valid_utf8(path)) {
            std::abort();
        }
        if (const auto prefix = pm::plugin_folder_of_marker(path); prefix && !path.starts_with(*prefix)) {
            std::abort();
        }
    }
    return 0;
}
