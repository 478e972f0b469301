/*
 * Creates, reads, appends to and removes files and folders with private modes, and reports
 * failures as error codes rather than exceptions of its own. Whether a name is free is left to the
 * kernel: mkdir and O_EXCL create or fail in one step, and the functions that draw random names
 * try again on that failure. The functions ending in _at work from an open folder descriptor, so a
 * tree can be walked one name at a time. Descriptors are handed to the caller inside a
 * FileDescriptor.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_descriptor.hpp"
#include "platform/no_follow.hpp"
#include "platform/os_error.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::platform {
namespace {

// Each draw of six characters is free with near certainty; this bounds a folder gone wrong.
constexpr int most_name_draws = 100;

// True means the folder was made here, false that something of that name was already there, be it
// a folder or not. The callers decide what false means: create_private_folder fails on it,
// create_private_folders goes on if it is a folder.
std::expected<bool, std::error_code> make_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), private_folder_mode) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        return std::unexpected(last_os_error());
    }
    // The umask may have taken bits away from the mode asked for; the folder is new and ours.
    if (::chmod(folder.c_str(), private_folder_mode) != 0) {
        // The new folder is left in place when its mode cannot be set.
        return std::unexpected(last_os_error());
    }
    return true;
}

}  // namespace

std::expected<void, std::error_code> create_private_folder(const std::filesystem::path& folder) {
    auto made = make_folder(folder);
    if (!made) {
        return std::unexpected(made.error());
    }
    if (!*made) {
        // create_folder_with_random_name relies on exactly this error to know that it should draw
        // another name.
        return std::unexpected(std::make_error_code(std::errc::file_exists));
    }
    return {};
}

std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder) {
    // The missing folders, from the deepest up to the first that exists.
    std::vector<std::filesystem::path> missing;
    // For /a/b/c where only /a exists, this collects /a/b/c and /a/b and stops at /a. A relative
    // path such as x/y ends when the parent of x comes out empty.
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat facts {};
        // stat follows links, so a link to a folder counts as a folder that exists.
        if (::stat(at.c_str(), &facts) == 0) {
            if (!S_ISDIR(facts.st_mode)) {
                return std::unexpected(std::make_error_code(std::errc::not_a_directory));
            }
            break;
        }
        // Only a missing entry sends the walk further up; a refused permission, for instance, ends
        // it here before anything has been created.
        if (errno != ENOENT) {
            return std::unexpected(last_os_error());
        }
        missing.push_back(at);
        // The root is its own parent, so without this check the loop would not end there.
        if (at == at.parent_path()) {
            break;
        }
    }
    // The list runs from the deepest folder up, so it is walked backwards: mkdir needs the parent
    // to exist first. Folders already made stay when a later one fails.
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        auto made = make_folder(*at);
        if (!made) {
            return std::unexpected(made.error());
        }
        // Another process made it meanwhile: it must still be a folder.
        if (!*made && !std::filesystem::is_directory(*at)) {
            return std::unexpected(std::make_error_code(std::errc::not_a_directory));
        }
    }
    return {};
}

std::expected<std::optional<std::string>, std::error_code> read_small_file_if_present(
    const std::filesystem::path& path, std::size_t maximum_bytes) {
    // A link at the path is followed here, and one whose target is gone reads as a missing file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(last_os_error());
    }
    const FileDescriptor file(descriptor);
    auto facts = file_facts(file);
    if (!facts) {
        return std::unexpected(facts.error());
    }
    // Opening a folder for reading succeeds, so it has to be told apart by its facts before any
    // read.
    if (facts->kind == PathKind::Folder) {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    auto content = read_to_end(file, maximum_bytes);
    if (!content) {
        return std::unexpected(content.error());
    }
    return std::optional<std::string>(std::move(*content));
}

std::expected<void, std::error_code> append_to_private_file(const std::filesystem::path& path,
                                                            std::string_view bytes) {
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    bool created = true;
    // Trying O_EXCL first shows whether this call made the file. Only then is the mode set below;
    // a file that was already there keeps its own.
    int descriptor = ::open(path.c_str(), flags | O_CREAT | O_EXCL, private_file_mode);
    if (descriptor < 0 && errno == EEXIST) {
        created = false;
        // No O_CREAT this time: if the file was removed between the two calls, this fails with
        // ENOENT and the caller gets that error.
        descriptor = ::open(path.c_str(), flags);
    }
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    const FileDescriptor file(descriptor);
    // The umask may have narrowed the mode given to open, so it is set again on the open
    // descriptor.
    if (created && ::fchmod(descriptor, private_file_mode) != 0) {
        return std::unexpected(last_os_error());
    }
    return write_all(file, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::expected<std::filesystem::path, std::error_code> create_folder_with_random_name(
    const std::filesystem::path& parent, std::string_view prefix, std::size_t random_characters) {
    // Only a taken name leads to another draw; any other error, such as a missing parent, would
    // repeat and is returned at once. After 100 taken names the caller gets file_exists.
    for (int draw = 0; draw < most_name_draws; ++draw) {
        auto characters = random_letters_and_digits(random_characters);
        if (!characters) {
            return std::unexpected(characters.error());
        }
        auto path = parent / (std::string(prefix) + *characters);
        const auto created = create_private_folder(path);
        if (created) {
            return path;
        }
        if (created.error() != std::errc::file_exists) {
            return std::unexpected(created.error());
        }
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<FileDescriptor, std::error_code> create_private_file(const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        // O_EXCL makes an existing entry fail, even a link that leads nowhere, so the descriptor
        // returned is of a file made by this call.
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                            private_file_mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return FileDescriptor(descriptor);
}

std::expected<CreatedFile, std::error_code> create_private_file_with_random_name(
    const std::filesystem::path& folder, std::string_view prefix, std::size_t random_characters) {
    for (int draw = 0; draw < most_name_draws; ++draw) {
        auto characters = random_letters_and_digits(random_characters);
        if (!characters) {
            return std::unexpected(characters.error());
        }
        auto path = folder / (std::string(prefix) + *characters);
        auto created = create_private_file(path);
        if (created) {
            return CreatedFile{.path = std::move(path), .file = std::move(*created)};
        }
        // The error here is EEXIST in the system category; comparing it with std::errc goes
        // through the portable condition, so it matches all the same.
        if (created.error() != std::errc::file_exists) {
            return std::unexpected(created.error());
        }
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<FileDescriptor, std::error_code> open_or_create_private_folder_at(const FileDescriptor& folder,
                                                                                const std::string& name) {
    // An entry that already exists is accepted for now and keeps its mode; the open below, with
    // O_DIRECTORY and O_NOFOLLOW, decides whether it is a real folder.
    if (::mkdirat(folder.get(), name.c_str(), private_folder_mode) != 0 && errno != EEXIST) {
        return std::unexpected(last_os_error());
    }
    int descriptor = -1;
    do {
        descriptor = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return FileDescriptor(descriptor);
}

std::expected<FileDescriptor, std::error_code> create_private_file_at(const FileDescriptor& folder,
                                                                      const std::string& name) {
    int descriptor = -1;
    do {
        // The name is looked up from the open folder, so renaming that folder meanwhile does not
        // change where the file lands.
        descriptor =
            ::openat(folder.get(), name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, private_file_mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return FileDescriptor(descriptor);
}

std::expected<void, std::error_code> write_all(const FileDescriptor& file, std::span<const std::byte> bytes) {
    // Goes to the overload that takes a bare descriptor number; the file keeps ownership.
    return write_all(file.get(), bytes);
}

std::expected<std::size_t, std::error_code> read_some(const FileDescriptor& file,
                                                      std::span<std::byte> buffer) {
    // Only an interrupted read is tried again. A short read is returned as it is, so callers loop
    // until 0; an empty buffer gives 0 as well and must not be taken for the end.
    while (true) {
        const auto read = ::read(file.get(), buffer.data(), buffer.size());
        if (read >= 0) {
            return static_cast<std::size_t>(read);
        }
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
}

void remove_tree_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    // The overload with an error code reports failures instead of throwing them, which suits
    // cleanup paths. A failure may leave part of the tree behind, and the caller is not told.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace zuvo::platform
