#pragma once

#include <string>
#include <system_error>

namespace zuvo::platform {

// The error of the last failed system call of this thread.
std::error_code last_os_error();

// How an operating-system failure reads for a person: the system's message followed by
// " (os error N)"; an error made by the program itself reads as its message alone.
std::string os_error_text(std::error_code error);

}  // namespace zuvo::platform
