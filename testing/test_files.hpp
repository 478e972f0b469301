#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zuvo::testing {

// The whole content of a file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's content (its folder must exist).
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace zuvo::testing
