/*
 * Drains a descriptor into one stack buffer that each read overwrites, keeping only the byte
 * count; zero means that nothing arrived before the end.
 */
#include "testing/bare_terminal_reader.hpp"

#include <unistd.h>

#include <array>

namespace zuvo::testing {

std::size_t read_until_closed(int descriptor) {
    std::array<char, 65536> buffer;
    std::size_t received = 0;
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count <= 0) {
            return received;
        }
        received += static_cast<std::size_t>(count);
    }
}

}  // namespace zuvo::testing
