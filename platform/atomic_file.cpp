#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_descriptor.hpp"
#include "platform/file_moves.hpp"
#include "platform/os_error.hpp"
#include "platform/random_bytes.hpp"
#include "platform/staged_file.hpp"

namespace zuvo::platform {

namespace {

constexpr int random_name_attempts = 16;

struct OpenedTemporary {
    FileDescriptor descriptor;
    std::filesystem::path path;
};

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
        if (errno != EEXIST) {
            break;
        }
    }
    return std::unexpected(last_error);
}

std::expected<OpenedTemporary, std::error_code> open_temporary(const std::filesystem::path& target,
                                                               const AtomicWriteOptions& options) {
    const auto& naming = options.temporary;
    if (naming.random_characters != 0) {
        return open_random_temporary(target.parent_path(), naming, options.permissions);
    }
    auto path = naming.replaces_extension
                    ? std::filesystem::path(target).replace_extension(naming.suffix)
                    : target.parent_path() / (target.filename().string() + naming.suffix);
    const int descriptor = ::open(path.c_str(), temporary_flags | O_TRUNC, options.permissions);
    if (descriptor < 0) {
        return std::unexpected(last_os_error());
    }
    return OpenedTemporary{FileDescriptor(descriptor), std::move(path)};
}

std::expected<void, std::error_code> write_all(int descriptor, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::error_code> fill_and_close(OpenedTemporary& temporary,
                                                    std::span<const std::byte> bytes, mode_t permissions) {
    if (auto written = write_all(temporary.descriptor.get(), bytes); !written) {
        return written;
    }
    // A replaced staging file keeps its old mode otherwise.
    if (::fchmod(temporary.descriptor.get(), permissions) != 0) {
        return std::unexpected(last_os_error());
    }
    if (::fsync(temporary.descriptor.get()) != 0) {
        return std::unexpected(last_os_error());
    }
    if (::close(temporary.descriptor.release()) != 0) {
        return std::unexpected(last_os_error());
    }
    return {};
}

}  // namespace

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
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

std::expected<void, AtomicWriteFailure> write_file_atomically_by_step(const std::filesystem::path& target,
                                                                      std::span<const std::byte> bytes,
                                                                      const AtomicWriteOptions& options) {
    auto temporary = open_temporary(target, options);
    if (!temporary) {
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Create, temporary.error()});
    }
    if (auto filled = fill_and_close(*temporary, bytes, options.permissions); !filled) {
        ::unlink(temporary->path.c_str());
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Fill, filled.error()});
    }
    std::expected<void, std::error_code> placed;
    if (options.existing == ExistingTarget::Keep) {
        placed = move_if_absent(temporary->path, target);
    } else if (::rename(temporary->path.c_str(), target.c_str()) != 0) {
        placed = std::unexpected(last_os_error());
    }
    if (!placed) {
        ::unlink(temporary->path.c_str());
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::Place, placed.error()});
    }
    if (auto flushed = sync_folder(target.parent_path()); !flushed) {
        return std::unexpected(AtomicWriteFailure{AtomicWriteStep::FlushFolder, flushed.error()});
    }
    return {};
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

StagedFile::~StagedFile() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

std::expected<StagedFile, std::error_code> StagedFile::write(const std::filesystem::path& folder,
                                                             const TemporaryName& naming,
                                                             std::span<const std::byte> bytes,
                                                             mode_t permissions) {
    auto temporary = open_random_temporary(folder, naming, permissions);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    StagedFile staged(temporary->path);
    if (auto filled = fill_and_close(*temporary, bytes, permissions); !filled) {
        return std::unexpected(filled.error());
    }
    return staged;
}

std::expected<void, std::error_code> StagedFile::place_if_absent(const std::filesystem::path& target) {
    if (auto placed = move_if_absent(m_path, target); !placed) {
        return placed;
    }
    const auto folder = m_path.parent_path();
    m_path.clear();
    // The file is whole and in place; the folder's flush only narrows the window in which a
    // crash could lose the new name, so its failure does not undo the placing.
    static_cast<void>(sync_folder(folder));
    return {};
}

std::expected<void, std::error_code> StagedFile::replace(const std::filesystem::path& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        return std::unexpected(last_os_error());
    }
    const auto folder = m_path.parent_path();
    m_path.clear();
    // As for placing: the new content is whole and in place whether or not the folder's flush works.
    static_cast<void>(sync_folder(folder));
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view text,
                                                           const AtomicWriteOptions& options) {
    return write_file_atomically(target, std::as_bytes(std::span(text.data(), text.size())), options);
}

}  // namespace zuvo::platform
