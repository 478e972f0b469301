#pragma once

#include <cstddef>

namespace zuvo::testing {

// A plain read(2) loop of 64 KiB reads until the descriptor reports its end or an error (EIO
// once every process has closed a terminal); the bytes read. The baseline of terminal reads.
std::size_t read_until_closed(int descriptor);

}  // namespace zuvo::testing
