#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace zuvo::platform {

// Renames `from` to `to` only when nothing exists at `to`, in one step, so a file or folder
// that appears there meanwhile is never replaced. An existing target fails with
// std::errc::file_exists.
std::expected<void, std::error_code> move_if_absent(const std::filesystem::path& from,
                                                    const std::filesystem::path& to);

}  // namespace zuvo::platform
