#pragma once

namespace zuvo::platform {

// Tells LeakSanitizer, in sanitized builds, that the object is kept on purpose for the rest of
// the process (with everything it reaches), so that the leak is declared where it is made rather
// than hidden by a broad suppression. Does nothing in other builds.
void declare_deliberate_leak(const void* object);

}  // namespace zuvo::platform
