/*
 * Keeps bytes in a temporary file that has no name, and moves them by explicit offset. create()
 * first asks for a file that never gets a name, then falls back to a named one unlinked at once;
 * the open descriptor is all that keeps either alive. Both transfer loops carry on after short
 * transfers and interrupted calls, so success means that the whole span was moved.
 */
#include "platform/anonymous_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/os_error.hpp"

namespace zuvo::platform {

std::expected<AnonymousFile, std::string> AnonymousFile::create() {
    std::error_code folder_error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(folder_error);
    if (folder_error) {
        return std::unexpected(os_error_text(folder_error));
    }
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        return AnonymousFile(FileDescriptor(unnamed));
    }
    // Any failure of the first open leads here, whatever its cause; the error reported is then the
    // one met by this second way.
    std::string pattern = (folder / "zuvo-media-XXXXXX").string();
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named < 0) {
        return std::unexpected(os_error_text(last_os_error()));
    }
    // Owned before the unlink, so the early return below also closes it.
    FileDescriptor descriptor(named);
    if (::unlink(pattern.c_str()) != 0) {
        return std::unexpected(os_error_text(last_os_error()));
    }
    return AnonymousFile(std::move(descriptor));
}

std::expected<void, std::string> AnonymousFile::write_at(std::uint64_t offset,
                                                         std::span<const std::byte> bytes) const {
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(m_descriptor.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error_text(last_os_error()));
        }
        // A short write moves both on: of 10 bytes at offset 100, 4 written leave 6 for offset
        // 104.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

std::expected<void, std::string> AnonymousFile::read_at(std::uint64_t offset,
                                                        std::span<std::byte> into) const {
    std::size_t filled = 0;
    while (filled < into.size()) {
        const ssize_t read = ::pread(m_descriptor.get(), into.data() + filled, into.size() - filled,
                                     static_cast<off_t>(offset + filled));
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error_text(last_os_error()));
        }
        // pread gives 0 at the end of the file; without this check the loop would never finish.
        if (read == 0) {
            return std::unexpected("The file ends before the bytes asked for");
        }
        filled += static_cast<std::size_t>(read);
    }
    return {};
}

}  // namespace zuvo::platform
