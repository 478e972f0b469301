#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::agent_command {

// Writes the text to standard output and flushes it; a write that fails (a closed pipe among
// them, with SIGPIPE ignored) reads as the system's text for the error.
std::expected<void, std::string> write_standard_output(std::string_view text);

}  // namespace zuvo::agent_command
