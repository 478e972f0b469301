/*
 * Adds up a folder's size by recursion: `directory_tree_size` walks one level and hands each entry
 * to `sum_directory_entry`, which calls it again for a real sub-folder. Errors never reach the
 * caller, so the result is the sum of what could be read.
 */
#include "app/relay/project_git/directory_size.hpp"

namespace zuvo::app::relay::project_git {

namespace {

// The size the listing reports without following a link: for a link, the length of its target.
std::uint64_t listed_size(const std::filesystem::directory_entry& entry) {
    std::error_code error;
    // Asked first because `file_size` follows a link and would report the target's size.
    if (entry.is_symlink(error)) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        return error ? 0 : target.native().size();
    }
    const auto size = entry.file_size(error);
    return error ? 0 : size;
}

}  // namespace

std::uint64_t sum_directory_entry(std::uint64_t total, const DirectoryEntryRead& entry) {
    if (!entry) {
        return total;
    }
    std::error_code error;
    // Does not follow links, so a link to a parent folder cannot make the recursion endless.
    const auto status = entry->symlink_status(error);
    if (error) {
        return total;
    }
    if (std::filesystem::is_directory(status)) {
        return total + directory_tree_size(entry->path());
    }
    return total + listed_size(*entry);
}

std::uint64_t directory_tree_size(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error) {
        return 0;
    }
    std::uint64_t total = 0;
    const std::filesystem::directory_iterator end;
    while (listing != end) {
        total = sum_directory_entry(total, *listing);
        // A failed step ends the walk but keeps the total gathered so far.
        listing.increment(error);
        if (error) {
            total = sum_directory_entry(total, std::unexpected(error));
            break;
        }
    }
    return total;
}

}  // namespace zuvo::app::relay::project_git
