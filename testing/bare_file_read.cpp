/*
 * Fills the caller's buffer from a file with plain system calls, keeping the bytes already read if
 * a later read fails.
 */
#include "testing/bare_file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace zuvo::testing {

std::size_t read_with_read_loop(const std::filesystem::path& file, char* buffer, std::size_t capacity) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return 0;
    }
    std::size_t total = 0;
    // `got` starts at 1 only to enter the loop; end of file (0) or an error (-1) adds nothing and
    // ends it.
    for (ssize_t got = 1; got > 0 && total < capacity;) {
        got = ::read(descriptor, buffer + total, capacity - total);
        total += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    ::close(descriptor);
    return total;
}

}  // namespace zuvo::testing
