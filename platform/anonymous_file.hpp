#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/file_descriptor.hpp"

namespace zuvo::platform {

// A file with no name in the system's temporary folder, open for reading and writing and gone
// once closed, so nothing is left behind even when the program is killed. Reads and writes name
// their offset, so any number of threads may share one file without a common position.
class AnonymousFile {
public:
    // O_TMPFILE where the file system has it; else a fresh mkstemp file unlinked at once.
    static std::expected<AnonymousFile, std::string> create();

    // Writes every byte at `offset`.
    std::expected<void, std::string> write_at(std::uint64_t offset, std::span<const std::byte> bytes) const;
    // Fills `into` from `offset`; a file that ends before it is full is a failure.
    std::expected<void, std::string> read_at(std::uint64_t offset, std::span<std::byte> into) const;

private:
    explicit AnonymousFile(FileDescriptor descriptor) : m_descriptor(std::move(descriptor)) {}
    FileDescriptor m_descriptor;
};

}  // namespace zuvo::platform
