#pragma once

#include <sys/types.h>

namespace zuvo::platform {

// The mode a file created with `requested` gets when the person's umask applies, for files
// whose mode is set exactly after creation but should look as the person's other files do.
// Read without changing the umask (which other threads may be relying on); 022 when it cannot be
// read.
mode_t masked_by_umask(mode_t requested);

}  // namespace zuvo::platform
