/*
 * Prints text and learns at once whether it went out, as the flush brings a closed pipe to light
 * here and not at exit.
 */
#include "agent-command/standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace zuvo::agent_command {

std::expected<void, std::string> write_standard_output(std::string_view text) {
    // Cleared so that an earlier call's error is not reported.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
        return {};
    }
    // Copied before the message is built, as those calls may change errno.
    const int error = errno;
    return std::unexpected("failed printing to stdout: " + std::system_category().message(error) +
                           " (os error " + std::to_string(error) + ")");
}

}  // namespace zuvo::agent_command
