/*
 * Deletes files and folder trees by walking open folder descriptors. The two public functions open
 * a starting folder by path; from there remove_at tries to unlink an entry and, if it is a folder,
 * opens it and calls remove_entries, which calls remove_at again for each name inside. A folder is
 * removed after its contents. The first error ends the whole walk, and what was removed until then
 * stays removed.
 */
#include "platform/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/os_error.hpp"

namespace zuvo::platform {
namespace {

// O_NOFOLLOW makes the open fail on a link in the last place, and O_DIRECTORY makes it fail on
// anything else that is not a folder.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Collects all names before anything is deleted, because changing a folder during readdir leaves
// it open which entries are still returned.
std::expected<std::vector<std::string>, std::error_code> entry_names(const FileDescriptor& folder) {
    // A successful fdopendir takes over its descriptor and closedir closes it. The duplicate keeps
    // `folder` open for the removals that follow.
    const int copy = ::dup(folder.get());
    if (copy < 0) {
        return std::unexpected(last_os_error());
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        // Read before close, which may overwrite errno.
        const auto error = last_os_error();
        ::close(copy);
        return std::unexpected(error);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and errno alone tells them apart, so it
    // must be zero before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    const int failure = errno;
    ::closedir(listing);
    if (failure != 0) {
        return std::unexpected(std::error_code(failure, std::system_category()));
    }
    return names;
}

// Declared ahead because remove_at and remove_entries call each other.
std::expected<void, std::error_code> remove_entries(const FileDescriptor& folder,
                                                    std::span<const std::string_view> kept);

std::expected<void, std::error_code> remove_at(const FileDescriptor& parent, const std::string& name) {
    // Twice at most: an entry that turns from a folder into something else meanwhile is removed
    // as what it has become.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Tried without asking first what the entry is, so no answer can go stale in between. An
        // entry that is already gone counts as removed.
        if (::unlinkat(parent.get(), name.c_str(), 0) == 0 || errno == ENOENT) {
            return {};
        }
        // Unlinking a folder gives EISDIR on Linux, while POSIX names EPERM; other errors are
        // final.
        if (errno != EISDIR && errno != EPERM) {
            return std::unexpected(last_os_error());
        }
        const int opened = ::openat(parent.get(), name.c_str(), folder_flags);
        if (opened < 0) {
            if (errno == ENOENT) {
                return {};
            }
            // The entry is not a folder, or no longer one. If a link took its place, the open
            // fails here and the second attempt unlinks the link.
            if (errno == ELOOP || errno == ENOTDIR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        const FileDescriptor child(opened);
        // The empty list means that nothing below this level is spared. `child` stays open during
        // the recursion, so each level of depth holds a descriptor.
        if (auto emptied = remove_entries(child, {}); !emptied) {
            return emptied;
        }
        // Fails if something new was put into the folder after it was listed; that error is
        // returned and not retried.
        if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
            return {};
        }
        return std::unexpected(last_os_error());
    }
    // Reached when both attempts found an entry that could be neither unlinked nor opened as a
    // folder.
    return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
}

std::expected<void, std::error_code> remove_entries(const FileDescriptor& folder,
                                                    std::span<const std::string_view> kept) {
    auto names = entry_names(folder);
    if (!names) {
        return std::unexpected(names.error());
    }
    for (const std::string& name : *names) {
        // Compares whole names, and just in the folder the caller named: a file "keep" deeper down
        // is not spared.
        if (std::ranges::find(kept, std::string_view(name)) != kept.end()) {
            continue;
        }
        if (auto removed = remove_at(folder, name); !removed) {
            return removed;
        }
    }
    return {};
}

}  // namespace

std::expected<void, std::error_code> remove_tree(const std::filesystem::path& path) {
    // A bare name such as "a" has an empty parent path, which stands for the current folder.
    const std::filesystem::path parent_path = path.parent_path().empty() ? "." : path.parent_path();
    // Opened without O_NOFOLLOW, so links on the way to the parent are followed; the rule against
    // links begins with the entry itself.
    const int opened = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        // Without a parent the path cannot exist either, so there is nothing to remove.
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(last_os_error());
    }
    const FileDescriptor parent(opened);
    const std::string name = path.filename().string();
    // "a/b/" and "/" have an empty file name, and "." or ".." would not name an entry of the
    // parent, so these are refused.
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    return remove_at(parent, name);
}

std::expected<void, std::error_code> remove_folder_entries_except(const std::filesystem::path& folder,
                                                                  std::span<const std::string_view> names) {
    // Here a missing folder is an error, unlike in remove_tree.
    const int opened = ::open(folder.c_str(), folder_flags);
    if (opened < 0) {
        const auto error = last_os_error();
        // A link to a folder fails as "not a folder"; it is a link, and says so.
        std::error_code ignored;
        if (error == std::errc::not_a_directory && std::filesystem::is_symlink(folder, ignored)) {
            return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        }
        return std::unexpected(error);
    }
    // The temporary descriptor lives until the end of the full expression, so it outlasts the
    // walk.
    return remove_entries(FileDescriptor(opened), names);
}

}  // namespace zuvo::platform
