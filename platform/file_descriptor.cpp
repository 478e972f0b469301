#include "platform/file_descriptor.hpp"

#include <unistd.h>

namespace zuvo::platform {

void FileDescriptor::reset(int descriptor) {
    if (m_descriptor >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so it is never retried.
        ::close(m_descriptor);
    }
    m_descriptor = descriptor;
}

}  // namespace zuvo::platform
