/*
 * Reads and writes whole files in binary mode, so line ends and zero bytes pass through unchanged
 * on any platform.
 */
#include "testing/test_files.hpp"

#include <fstream>
#include <iterator>

namespace zuvo::testing {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace zuvo::testing
