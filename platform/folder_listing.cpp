/*
 * Looks at entries through an already open folder and creates temporary files by folder path.
 * Listings take each entry's kind from the directory data and ask `entry_facts_at` only where that
 * is unknown; a path lookup opens the parent beneath the folder and then asks about the last name
 * in it. System errors are returned as error codes.
 */
#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/os_error.hpp"

namespace zuvo::platform {

namespace {

PathKind kind_from_listing(unsigned char type) {
    switch (type) {
        case DT_REG:
            return PathKind::File;
        case DT_DIR:
            return PathKind::Folder;
        case DT_LNK:
            return PathKind::Link;
        default:
            return PathKind::Other;
    }
}

}  // namespace

std::expected<std::vector<FolderEntry>, std::error_code> list_open_folder(const FileDescriptor& folder,
                                                                          std::size_t most_entries) {
    // `closedir` closes the descriptor it was given, so the listing gets a copy and the caller's
    // stays open.
    const int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return std::unexpected(last_os_error());
    }
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(copy), ::closedir);
    if (!listing) {
        // Saved before `close`, which may change errno. A failed `fdopendir` has not taken the
        // copy over, so it is closed here.
        const auto error = last_os_error();
        ::close(copy);
        return std::unexpected(error);
    }
    // The copy shares its reading position with the original, which an earlier listing moved.
    ::rewinddir(listing.get());
    std::vector<FolderEntry> entries;
    // With `most_entries` 2 the loop still runs at two entries and ends at three, which tells the
    // caller that the limit was passed.
    while (entries.size() <= most_entries) {
        // `readdir` returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const auto* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return std::unexpected(last_os_error());
            }
            return entries;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        auto& added = entries.emplace_back(FolderEntry{std::string(name), kind_from_listing(entry->d_type)});
        if (entry->d_type == DT_UNKNOWN) {
            // Some file systems leave the type out of their listings.
            auto facts = entry_facts_at(folder, added.name);
            if (!facts) {
                return std::unexpected(facts.error());
            }
            added.kind = facts->kind;
        }
    }
    return entries;
}

std::expected<PathKind, std::error_code> path_kind_beneath(const FileDescriptor& folder,
                                                           const std::filesystem::path& relative) {
    const auto parent_path = relative.parent_path();
    const auto name = relative.filename().string();
    // "a/b/" has an empty last name and is refused, as is an absolute path, which would not start
    // at the folder.
    if (name.empty() || relative.is_absolute()) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    FileDescriptor parent;
    if (!parent_path.empty()) {
        auto opened = open_beneath(folder, parent_path, OpenPurpose::ReadFolder);
        if (!opened) {
            // Nothing can stand below a parent that is absent or is not a folder, so this is an
            // answer and not an error.
            if (opened.error() == std::errc::no_such_file_or_directory ||
                opened.error() == std::errc::not_a_directory) {
                return PathKind::Missing;
            }
            return std::unexpected(opened.error());
        }
        parent = std::move(*opened);
    }
    // For "a/b/c" this asks about "c" in the opened "a/b"; for a bare "c" no parent was opened and
    // the folder itself serves.
    auto facts = entry_facts_at(parent_path.empty() ? folder : parent, name);
    if (!facts) {
        if (facts.error() == std::errc::no_such_file_or_directory) {
            return PathKind::Missing;
        }
        return std::unexpected(facts.error());
    }
    return facts->kind;
}

std::expected<FileDescriptor, std::error_code> create_anonymous_file(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return FileDescriptor(descriptor);
}

std::expected<UniqueFile, std::error_code> create_unique_file(const std::filesystem::path& folder,
                                                              const std::string& prefix) {
    // `mkostemp` writes the chosen characters over the X's, so afterwards `pattern` holds the real
    // path.
    auto pattern = (folder / (prefix + "XXXXXX")).string();
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return UniqueFile{pattern, FileDescriptor(descriptor)};
}

}  // namespace zuvo::platform
