#pragma once

#include <cstddef>

namespace zuvo::testing {

// A plain read(2) loop of 64 KiB reads until the descriptor's end, each piece written as the
// event {"type":"stdout","data":…} by nlohmann::json's dump; the bytes of the events. The
// baseline of a process's output streamed to its page.
std::size_t dump_pipe_as_events(int descriptor);

}  // namespace zuvo::testing
