/*
 * Puts new content at a path by building it in a temporary file, flushing that and moving it into
 * place, then flushing the folder. The one-shot writes all run through write_atomically, which
 * takes the content as a callback on the descriptor, so a byte span and an open file go through
 * the same steps. StagedFile splits the work: a locked file is written first, then placed later or
 * removed with its object. That lock is what remove_abandoned_staged_files tests to tell a live
 * writer's file from a leftover.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "core/expected_macros.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/file_moves.hpp"
#include "platform/folder_listing.hpp"
#include "platform/os_error.hpp"
#include "platform/random_bytes.hpp"
#include "platform/staged_file.hpp"
#include "platform/warning_sink.hpp"

namespace zuvo::platform {

namespace {

// Bounds both loops that draw names. open_locked_staging_file calls open_random_temporary inside
// its own loop, so at worst 16 times 16, or 256, names are tried.
constexpr int random_name_attempts = 16;

// The error number every folder flush fails with while a FolderFlushFailureForTesting lives; 0
// when none does.
std::atomic<int> injected_folder_flush_error{0};

struct OpenedTemporary {
    FileDescriptor descriptor;
    std::filesystem::path path;
};

// Shared by both ways of opening; each adds its own rule for an existing file, O_EXCL to refuse it
// or O_TRUNC to empty it.
constexpr int temporary_flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;

// A new file of a fresh random name in the folder, never one that exists.
std::expected<OpenedTemporary, std::error_code> open_random_temporary(const std::filesystem::path& folder,
                                                                      const TemporaryName& naming,
                                                                      mode_t permissions) {
    std::error_code last_error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < random_name_attempts; ++attempt) {
        auto letters = random_letters_and_digits(naming.random_characters);
        if (!letters) {
            return std::unexpected(letters.error());
        }
        auto path = folder / (naming.prefix + *letters + naming.suffix);
        const int descriptor = ::open(path.c_str(), temporary_flags | O_EXCL, permissions);
        if (descriptor >= 0) {
            return OpenedTemporary{FileDescriptor(descriptor), std::move(path)};
        }
        last_error = last_os_error();
        // Only a name already taken is worth another draw; other errors, such as a missing folder,
        // would meet the next name too.
        if (errno != EEXIST) {
            break;
        }
    }
    return std::unexpected(last_error);
}

std::expected<OpenedTemporary, std::error_code> open_temporary(const std::filesystem::path& target,
                                                               const AtomicWriteOptions& options) {
    const auto& naming = options.temporary;
    // A count of zero selects the fixed name, and the prefix then plays no part.
    if (naming.random_characters != 0) {
        return open_random_temporary(target.parent_path(), naming, options.permissions);
    }
    // For "identities.json" and the suffix ".tmp", the first form gives "identities.tmp" and the
    // second "identities.json.tmp".
    auto path = naming.replaces_extension
                    ? std::filesystem::path(target).replace_extension(naming.suffix)
                    : target.parent_path() / (target.filename().string() + naming.suffix);
    const int descriptor = ::open(path.c_str(), temporary_flags | O_TRUNC, options.permissions);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return OpenedTemporary{FileDescriptor(descriptor), std::move(path)};
}

// Copies what the open file holds from its position on, in blocks, so no size is ever held whole.
std::expected<void, std::error_code> copy_all(const FileDescriptor& source, int descriptor) {
    // With full reads, a source of 150000 bytes passes through as 65536, 65536 and 18928 bytes,
    // then a read of 0 ends the loop.
    std::array<std::byte, 65536> block{};
    while (true) {
        const auto received = ::read(source.get(), block.data(), block.size());
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        if (received == 0) {
            return {};
        }
        ZUVO_RETURN_IF_ERROR(
            write_all(descriptor, std::span(block).first(static_cast<std::size_t>(received))));
    }
}

// Writes the content through `write_content` (given the descriptor), sets the mode and flushes.
template <class WriteContent>
std::expected<void, std::error_code> fill(OpenedTemporary& temporary, const WriteContent& write_content,
                                          mode_t permissions) {
    // The content and the mode come before fsync so that the flush covers both; callers place the
    // file only after this has succeeded, so the target's name never leads to half-written
    // content.
    ZUVO_RETURN_IF_ERROR(write_content(temporary.descriptor.get()));
    // A replaced staging file keeps its old mode otherwise.
    if (::fchmod(temporary.descriptor.get(), permissions) != 0) {
        return std::unexpected(last_os_error());
    }
    if (::fsync(temporary.descriptor.get()) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

template <class WriteContent>
std::expected<void, std::error_code> fill_and_close(OpenedTemporary& temporary,
                                                    const WriteContent& write_content, mode_t permissions) {
    ZUVO_RETURN_IF_ERROR(fill(temporary, write_content, permissions));
    // close() is called by hand because it can report a write error that a destructor could not
    // pass on. release() comes first so that the descriptor is not closed a second time.
    if (::close(temporary.descriptor.release()) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

// A new staged file, locked by its writer for as long as it is staged. A sweep that found the
// file between its creation and the lock may have removed it; then another name is drawn.
std::expected<OpenedTemporary, std::error_code> open_locked_staging_file(const std::filesystem::path& folder,
                                                                         const TemporaryName& naming,
                                                                         mode_t permissions) {
    std::error_code last_error = std::make_error_code(std::errc::file_exists);
    for (int attempt = 0; attempt < random_name_attempts; ++attempt) {
        ZUVO_ASSIGN_OR_RETURN(auto temporary, open_random_temporary(folder, naming, permissions));
        struct stat facts {};
        // A refused lock means a sweep holds the file at this moment. A link count of 0 means a
        // sweep has already unlinked it, so the lock was won on a file that no longer has a name
        // to place.
        if (::flock(temporary.descriptor.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstat(temporary.descriptor.get(), &facts) == 0 && facts.st_nlink > 0) {
            return temporary;
        }
        last_error = std::make_error_code(std::errc::resource_unavailable_try_again);
    }
    return std::unexpected(last_error);
}

// The length test keeps prefix and suffix from overlapping. With ".tmp", 6 characters and ".tmp",
// a name must have 14 characters; without the test ".tmp" alone would match both ends. The
// characters between are not checked.
bool is_staging_name(std::string_view name, const TemporaryName& naming) {
    return name.size() == naming.prefix.size() + naming.random_characters + naming.suffix.size() &&
           name.starts_with(naming.prefix) && name.ends_with(naming.suffix);
}

// The file is whole and in place; the folder's flush only narrows the window in which a crash
// could lose the new name, so its failure is told but does not undo the placing.
void flush_folder_after_placing(const std::filesystem::path& folder) {
    if (auto flushed = sync_folder(folder); !flushed) {
        warn("Could not flush a saved file's folder: ",
             folder.string() + ": " + os_error_text(flushed.error()));
    }
}

}  // namespace

// Only the number is kept, and sync_folder turns it back into an error code. An error of value 0
// therefore injects nothing.
FolderFlushFailureForTesting::FolderFlushFailureForTesting(std::error_code error) {
    injected_folder_flush_error.store(error.value());
}

FolderFlushFailureForTesting::~FolderFlushFailureForTesting() {
    injected_folder_flush_error.store(0);
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    if (const int injected = injected_folder_flush_error.load(); injected != 0) {
        return std::unexpected(os_error_code(injected));
    }
    // A bare target such as "notes.txt" has an empty parent path, which stands for the current
    // folder; open() would refuse an empty string.
    FileDescriptor descriptor(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.is_open()) {
        return std::unexpected(last_os_error());
    }
    if (::fsync(descriptor.get()) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

namespace {

template <class WriteContent>
std::expected<void, AtomicWriteFailure> write_atomically(const std::filesystem::path& target,
                                                         const WriteContent& write_content,
                                                         const AtomicWriteOptions& options) {
    auto temporary = open_temporary(target, options);
    if (!temporary) {
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Create, temporary.error()});
    }
    // The error is already held in `filled` when the temporary file is unlinked, so the unlink
    // cannot overwrite it through errno. A failed creation, above, leaves nothing to remove.
    if (auto filled = fill_and_close(*temporary, write_content, options.permissions); !filled) {
        ::unlink(temporary->path.c_str());
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Fill, filled.error()});
    }
    std::expected<void, std::error_code> placed;
    // rename() replaces an existing target in one step, so Keep needs a move that refuses one
    // instead. Checking for the target beforehand would leave a gap in which another process could
    // create it.
    if (options.existing == ExistingTarget::Keep) {
        placed = move_if_absent(temporary->path, target);
    } else if (::rename(temporary->path.c_str(), target.c_str()) != 0) {
        placed = std::unexpected(last_os_error());
    }
    if (!placed) {
        ::unlink(temporary->path.c_str());
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Place, placed.error()});
    }
    flush_folder_after_placing(target.parent_path());
    return {};
}

}  // namespace

std::expected<void, AtomicWriteFailure> write_file_atomically_by_step(const std::filesystem::path& target,
                                                                      std::span<const std::byte> bytes,
                                                                      const AtomicWriteOptions& options) {
    return write_atomically(
        target, [bytes](int descriptor) { return write_all(descriptor, bytes); }, options);
}

// Reading moves the position of `source`, even when the copy fails midway, so a caller that tries
// again must first set it back.
std::expected<void, AtomicWriteFailure> copy_file_atomically_by_step(const std::filesystem::path& target,
                                                                     const FileDescriptor& source,
                                                                     const AtomicWriteOptions& options) {
    return write_atomically(
        target, [&source](int descriptor) { return copy_all(source, descriptor); }, options);
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::span<const std::byte> bytes,
                                                           const AtomicWriteOptions& options) {
    auto written = write_file_atomically_by_step(target, bytes, options);
    if (!written) {
        return std::unexpected(written.error().error);
    }
    return {};
}

// An empty path marks a file that has been placed; place_if_absent and replace clear it so that
// nothing is unlinked here.
StagedFile::~StagedFile() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

std::expected<StagedFile, std::error_code> StagedFile::write(const std::filesystem::path& folder,
                                                             const TemporaryName& naming,
                                                             std::span<const std::byte> bytes,
                                                             mode_t permissions) {
    ZUVO_ASSIGN_OR_RETURN(auto temporary, open_locked_staging_file(folder, naming, permissions));
    // Made before the content is written, so a failed fill removes the file on return. It is
    // destroyed before `temporary`, so the file is unlinked while still locked.
    StagedFile staged(temporary.path);
    ZUVO_RETURN_IF_ERROR(fill(
        temporary, [bytes](int descriptor) { return write_all(descriptor, bytes); }, permissions));
    // The descriptor stays open because closing it would drop the lock, and a sweep could then
    // take the waiting file for an abandoned one.
    staged.m_lock = std::move(temporary.descriptor);
    return staged;
}

// On failure the path and the lock are kept, so the file stays staged and the caller may try
// another target.
std::expected<void, std::error_code> StagedFile::place_if_absent(const std::filesystem::path& target) {
    if (auto placed = move_if_absent(m_path, target); !placed) {
        return placed;
    }
    // Taken before the path is cleared, since the flush still needs the folder. Clearing matters
    // because the old name is free after the move, and another writer's file could come to bear
    // it.
    const auto folder = m_path.parent_path();
    m_path.clear();
    m_lock.reset();
    flush_folder_after_placing(folder);
    return {};
}

// Does its best and reports nothing: a folder that cannot be opened or listed is left as it is.
// `naming` must match what the writers used, or their files are passed over.
void remove_abandoned_staged_files(const std::filesystem::path& folder, const TemporaryName& naming) {
    FileDescriptor listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.is_open()) {
        return;
    }
    auto entries = list_open_folder(listed);
    if (!entries) {
        return;
    }
    for (const auto& entry : *entries) {
        if (entry.kind != PathKind::File || !is_staging_name(entry.name, naming)) {
            continue;
        }
        // Opened relative to the listed folder, so the name is looked up there even if the folder
        // is moved meanwhile. O_NONBLOCK keeps the open from waiting should a named pipe have
        // taken the name since the listing. The lock is held through the unlink and ends when
        // `staged` closes.
        FileDescriptor staged(
            ::openat(listed.get(), entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // A writer that still lives holds the lock; only a file nobody holds is abandoned.
        if (staged.is_open() && ::flock(staged.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(listed.get(), entry.name.c_str(), 0);
        }
    }
}

// Overwrites a file at the target, unlike place_if_absent; on failure the file likewise stays
// staged.
std::expected<void, std::error_code> StagedFile::replace(const std::filesystem::path& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        return std::unexpected(last_os_error());
    }
    const auto folder = m_path.parent_path();
    m_path.clear();
    m_lock.reset();
    flush_folder_after_placing(folder);
    return {};
}

// The characters are written as they are, with no terminator or line end added.
std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view text,
                                                           const AtomicWriteOptions& options) {
    return write_file_atomically(target, std::as_bytes(std::span(text.data(), text.size())), options);
}

}  // namespace zuvo::platform
