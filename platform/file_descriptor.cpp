#include "platform/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace zuvo::platform {

void FileDescriptor::reset(int descriptor) {
    if (m_descriptor >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so it is never retried.
        ::close(m_descriptor);
    }
    m_descriptor = descriptor;
}

std::expected<void, std::error_code> write_all(int descriptor, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace zuvo::platform
