#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace zuvo::platform {

// Renames `from` to `to` only when nothing exists at `to`, in one step, so a file or folder
// that appears there meanwhile is never replaced. An existing target fails with
// std::errc::file_exists. Where the file system refuses the one-step form, a file is moved by
// linking the new name and unlinking the old (still never replacing); a folder then fails with
// std::errc::operation_not_supported.
std::expected<void, std::error_code> move_if_absent(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

// The fallback on its own: a file (or link) moved by a new hard link and the old name's removal.
// A folder fails with std::errc::operation_not_supported, an existing target with
// std::errc::file_exists.
std::expected<void, std::error_code> move_file_by_link(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

}  // namespace zuvo::platform
