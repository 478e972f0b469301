/*
 * Walks a folder tree with a stack of paths in place of recursion, counting each entry as its
 * folder is listed; the starting folder itself is not counted.
 */
#include "testing/bare_folder_walk.hpp"

#include <dirent.h>

#include <string>
#include <vector>

namespace zuvo::testing {

std::size_t count_entries_with_readdir(const std::filesystem::path& folder) {
    std::size_t count = 0;
    std::vector<std::string> stack{folder.string()};
    while (!stack.empty()) {
        const auto current = std::move(stack.back());
        stack.pop_back();
        DIR* listing = ::opendir(current.c_str());
        // A folder that cannot be opened adds nothing beyond its own entry.
        if (listing == nullptr) {
            continue;
        }
        while (const auto* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            ++count;
            // A symbolic link is reported as DT_LNK, so it is counted but not followed.
            if (entry->d_type == DT_DIR) {
                stack.push_back(current + "/" + name);
            }
        }
        ::closedir(listing);
    }
    return count;
}

}  // namespace zuvo::testing
