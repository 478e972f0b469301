#pragma once

#include <string>
#include <system_error>

namespace zuvo::platform {

// The error of the last failed system call of this thread.
std::error_code last_os_error();

// An operating-system error number (errno, or the value of an Asio error on this system) as an
// error code.
std::error_code os_error_code(int value);

// How an operating-system failure reads for a person: the system's message followed by
// " (os error N)"; an error made by the program itself reads as its message alone.
std::string os_error_text(std::error_code error);

}  // namespace zuvo::platform
