/*
 * Opens, inspects and reads files while treating symbolic links as links instead of going through
 * them, with one opening function that does follow them. The path functions refuse or report a
 * link only in the last component, whereas `open_beneath` applies the rule to each component below
 * a folder the caller has already opened. Once a descriptor is held, `file_facts` and the reading
 * functions work on it alone, so later changes to the path cannot redirect them. System failures
 * are mostly returned as error codes, and calls interrupted by a signal are retried when opening
 * and reading.
 */
#include "platform/no_follow.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.hpp"

namespace zuvo::platform {

namespace {

// Sockets, FIFOs and devices all become `Other`. `Missing` cannot come from here, since a mode
// exists only for something that was found.
PathKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return PathKind::File;
    }
    if (S_ISDIR(mode)) {
        return PathKind::Folder;
    }
    if (S_ISLNK(mode)) {
        return PathKind::Link;
    }
    return PathKind::Other;
}

int open_flags(OpenPurpose purpose) {
    // `O_NOFOLLOW` concerns the last component only. `O_CLOEXEC` keeps the descriptor out of
    // programs started later, and `O_NOCTTY` keeps a terminal from becoming the process's
    // controlling one.
    const int common = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    // A FIFO swapped in after a path was checked must not hold the open until a writer comes;
    // reads of regular files ignore the flag.
    return purpose == OpenPurpose::ReadFolder ? common | O_DIRECTORY : common | O_NONBLOCK;
}

// `name` is resolved against `folder`, which may be `AT_FDCWD` for the working directory.
std::expected<FileDescriptor, std::error_code> open_at(int folder, const char* name, int flags) {
    int descriptor = -1;
    do {
        descriptor = ::openat(folder, name, flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // Taken before `fstatat` can overwrite `errno`. The code returned for a link below equals
        // `ELOOP`, which `O_NOFOLLOW` gives in the other cases, so callers have one code to test
        // for.
        const auto error = last_os_error();
        // A link opened as a folder reports ENOTDIR; name it as the link it is.
        struct stat facts {};
        if (errno == ENOTDIR && ::fstatat(folder, name, &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(facts.st_mode)) {
            return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        }
        return std::unexpected(error);
    }
    return FileDescriptor(descriptor);
}

// Device and inode together identify a file, whatever its path. The mask drops the type and keeps
// the permission, set-id and sticky bits: 0100644 becomes 0644.
FileFacts facts_of(const struct stat& facts) {
    return FileFacts{kind_of(facts.st_mode), static_cast<std::uintmax_t>(facts.st_size),
                     static_cast<std::uintmax_t>(facts.st_dev), static_cast<std::uintmax_t>(facts.st_ino),
                     static_cast<mode_t>(facts.st_mode & 07777)};
}

}  // namespace

// Looks at direct children only, in no set order. Errors are not reported: an unreadable parent
// gives an empty list, and a failure midway gives the folders found so far.
std::vector<std::filesystem::path> folders_named_with_prefix(const std::filesystem::path& parent,
                                                             std::string_view prefix) {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    std::filesystem::directory_iterator entries(parent, error);
    for (const auto end = std::filesystem::directory_iterator(); !error && entries != end;
         entries.increment(error)) {
        const auto& path = entries->path();
        if (!path.filename().string().starts_with(prefix)) {
            continue;
        }
        // A link to a folder is left out, as is an entry whose kind cannot be read.
        if (const auto kind = path_kind_no_follow(path); kind && *kind == PathKind::Folder) {
            folders.push_back(path);
        }
    }
    return folders;
}

std::expected<PathKind, std::error_code> path_kind_no_follow(const std::filesystem::path& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        // `ENOTDIR` means a component on the way is not a folder, so nothing can exist at the
        // path; it counts as missing, not as a failure.
        if (errno == ENOENT || errno == ENOTDIR) {
            return PathKind::Missing;
        }
        return std::unexpected(last_os_error());
    }
    return kind_of(facts.st_mode);
}

// A missing path gives false, not an error.
std::expected<bool, std::error_code> is_link(const std::filesystem::path& path) {
    const auto kind = path_kind_no_follow(path);
    if (!kind) {
        return std::unexpected(kind.error());
    }
    return *kind == PathKind::Link;
}

// Links in the folders leading to the last component are still followed; `open_beneath` is the
// stricter way.
std::expected<FileDescriptor, std::error_code> open_no_follow(const std::filesystem::path& path,
                                                              OpenPurpose purpose) {
    return open_at(AT_FDCWD, path.c_str(), open_flags(purpose));
}

// Follows links, as it leaves out `O_NOFOLLOW`; `O_NONBLOCK` keeps a FIFO without a writer from
// holding the open.
std::expected<FileDescriptor, std::error_code> open_for_reading_without_waiting(
    const std::filesystem::path& path) {
    return open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Opens one component at a time, each relative to the descriptor of the one before: "a/b/c" opens
// a, then b inside it, then c with the caller's purpose. A link at any step fails the call, and
// renaming a folder already opened does not divert the walk.
std::expected<FileDescriptor, std::error_code> open_beneath(const FileDescriptor& folder,
                                                            const std::filesystem::path& relative,
                                                            OpenPurpose purpose) {
    // An absolute path would make `openat` ignore the folder.
    if (relative.empty() || relative.is_absolute()) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::vector<std::string> components;
    for (const auto& component : relative) {
        const auto name = component.string();
        // Refused wherever it stands, even in "a/../b", because it could climb out of the folder.
        if (name == "..") {
            return std::unexpected(std::make_error_code(std::errc::invalid_argument));
        }
        // A trailing slash yields an empty last component, so "a/" opens the same entry as "a".
        if (!name.empty() && name != ".") {
            components.push_back(name);
        }
    }
    if (components.empty()) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // `current` keeps the latest folder open while `parent` refers to it by number; the caller's
    // folder is only borrowed for the first step.
    FileDescriptor current;
    int parent = folder.get();
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        auto next = open_at(parent, components[index].c_str(), open_flags(OpenPurpose::ReadFolder));
        if (!next) {
            return next;
        }
        current = std::move(*next);
        parent = current.get();
    }
    return open_at(parent, components.back().c_str(), open_flags(purpose));
}

std::expected<FileFacts, std::error_code> file_facts(const FileDescriptor& file) {
    struct stat facts {};
    if (::fstat(file.get(), &facts) != 0) {
        return std::unexpected(last_os_error());
    }
    return facts_of(facts);
}

// Unlike `path_kind_no_follow`, a missing path is an error here.
std::expected<FileFacts, std::error_code> path_facts_no_follow(const std::filesystem::path& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        return std::unexpected(last_os_error());
    }
    return facts_of(facts);
}

std::expected<FileFacts, std::error_code> entry_facts_at(const FileDescriptor& folder,
                                                         const std::string& name) {
    struct stat facts {};
    if (::fstatat(folder.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(last_os_error());
    }
    return facts_of(facts);
}

// Both reading functions begin at the current offset, so a second pass over a file needs this
// first. It fails on a pipe, which has no offset.
std::expected<void, std::error_code> seek_to_start(const FileDescriptor& file) {
    if (::lseek(file.get(), 0, SEEK_SET) < 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

std::expected<std::string, std::error_code> read_to_end(const FileDescriptor& file,
                                                        std::size_t maximum_bytes) {
    // Straight into the answer, sized from the file where it tells its size, so that a large
    // file is neither copied through a buffer nor grown in small steps; at most one byte over
    // the limit is ever read.
    std::size_t room = 65536;
    struct stat facts {};
    if (::fstat(file.get(), &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size >= 0) {
        // The extra byte exposes a file over the limit: with a limit of 10 and a file of 50 bytes,
        // 11 are read and the call fails with `file_too_large`.
        room = std::min<std::size_t>(static_cast<std::size_t>(facts.st_size), maximum_bytes) + 1;
    }
    std::string content;
    std::error_code failure;
    bool ended = false;
    while (!ended) {
        const std::size_t filled = content.size();
        const std::size_t left = maximum_bytes - filled;
        // `left + 1` would wrap to 0 at `SIZE_MAX`, and a read of 0 bytes would look like the end
        // of the file. `left` itself cannot wrap, since content over the limit has already
        // returned.
        const std::size_t asked = std::min(room, left == SIZE_MAX ? left : left + 1);
        // The number the callback returns becomes the string's length, so space the read did not
        // fill is cut off again. Errors leave through `failure`, because the callback can return
        // only a length.
        content.resize_and_overwrite(filled + asked, [&](char* data, std::size_t) {
            ssize_t received = -1;
            do {
                received = ::read(file.get(), data + filled, asked);
            } while (received < 0 && errno == EINTR);
            if (received < 0) {
                failure = last_os_error();
                return filled;
            }
            // Only an empty read ends the loop; a short one, usual for pipes, just leads to
            // another.
            ended = received == 0;
            return filled + static_cast<std::size_t>(received);
        });
        if (failure) {
            return std::unexpected(failure);
        }
        if (content.size() > maximum_bytes) {
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        }
        // Lets the request grow with the content when the size was unknown: full reads bring the
        // total to 65536, 131072, then 262144 bytes.
        room = std::max(room, content.size());
    }
    return content;
}

// Fills the buffer across short reads, so a count below its size means the end was reached. An
// empty buffer gives 0 without reading. After an error the buffer may hold some bytes, but their
// count is not returned.
std::expected<std::size_t, std::error_code> read_into(const FileDescriptor& file, std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t received = ::read(file.get(), buffer.data() + filled, buffer.size() - filled);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0) {
            return std::unexpected(last_os_error());
        }
        if (received == 0) {
            break;
        }
        filled += static_cast<std::size_t>(received);
    }
    return filled;
}

}  // namespace zuvo::platform
