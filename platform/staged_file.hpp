#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "platform/atomic_file.hpp"

namespace zuvo::platform {

// A file written in full and flushed to the disk under a fresh random name in its folder, waiting
// to be put in place under a name of the caller's choosing. Dropped unplaced, it is removed, so
// no partial or stray file is left behind whatever fails. Made beside the atomic write, whose
// temporary files it shares.
class StagedFile {
public:
    StagedFile(StagedFile&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // Writes the bytes to a new file named by `naming` (random) in `folder`, with `permissions`.
    static std::expected<StagedFile, std::error_code> write(const std::filesystem::path& folder,
                                                            const TemporaryName& naming,
                                                            std::span<const std::byte> bytes,
                                                            mode_t permissions);

    // Where it lies until placed.
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    // Moves it to `target` unless something stands there already (std::errc::file_exists, and
    // the file stays staged for another target), then flushes the folder as far as it can.
    std::expected<void, std::error_code> place_if_absent(const std::filesystem::path& target);
    // Moves it to `target` in one step, replacing whatever file stands there (a link there is
    // replaced, not followed), then flushes the folder as far as it can. On a failure the old
    // file is untouched and this one stays staged.
    std::expected<void, std::error_code> replace(const std::filesystem::path& target);

private:
    explicit StagedFile(std::filesystem::path path) : m_path(std::move(path)) {}

    // Empty once placed.
    std::filesystem::path m_path;
};

}  // namespace zuvo::platform
