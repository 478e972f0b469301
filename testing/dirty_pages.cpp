/*
 * Flushes file system caches through the system-wide sync() call.
 */
#include "testing/dirty_pages.hpp"

#include <unistd.h>

namespace zuvo::testing {

void write_out_dirty_pages() {
    ::sync();
}

}  // namespace zuvo::testing
