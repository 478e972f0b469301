#pragma once

namespace zuvo::testing {

// Writes every dirty page of the file systems out and waits for it, so that a benchmark round
// that writes a file starts without the writeback of the round before.
void write_out_dirty_pages();

}  // namespace zuvo::testing
