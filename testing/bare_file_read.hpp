#pragma once

#include <cstddef>
#include <filesystem>

namespace zuvo::testing {

// Reads the file into the buffer with nothing but open and a read(2) loop, up to `capacity`
// bytes, and answers how many arrived (0 when it cannot be opened): the baseline that file reads
// are measured against.
std::size_t read_with_read_loop(const std::filesystem::path& file, char* buffer, std::size_t capacity);

}  // namespace zuvo::testing
