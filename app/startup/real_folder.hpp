#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zuvo::app::startup {

// Looks at `path` without following links: false when nothing is there, true for a real folder,
// and an error for a file or a link ("<path> is a link or not a folder") or when the path cannot
// be inspected.
std::expected<bool, std::string> check_real_directory(const std::filesystem::path& path);

// Whether something (a link counts as itself) is at `path`.
std::expected<bool, std::string> is_present(const std::filesystem::path& path);

}  // namespace zuvo::app::startup
