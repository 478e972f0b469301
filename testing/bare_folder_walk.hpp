#pragma once

#include <cstddef>
#include <filesystem>

namespace zuvo::testing {

// Counts every entry below the folder with nothing but opendir and readdir, descending by the
// listing's own entry types: the baseline that folder walks are measured against.
std::size_t count_entries_with_readdir(const std::filesystem::path& folder);

}  // namespace zuvo::testing
