#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::agent_command {

enum class Mode { Tool, Launch };

struct ModeChoice {
    Mode mode;
    // The words the mode receives: all after the program name for tool mode, those after
    // `--launch` for launch mode.
    std::span<const std::string> words;
};

// Tool mode when the program name's stem (its last component without the last extension) is
// exactly "zuvo"; else launch mode when the first argument is exactly "--launch"; else "Expected
// --launch command [arguments]".
std::expected<ModeChoice, std::string> choose_mode(std::span<const std::string> arguments);

// The whole run: reads and checks the connection record, builds the session, runs the chosen
// mode and answers the process's exit code, having written a failure as one line on standard
// error.
int agent_command_main(std::span<const std::string> arguments);

}  // namespace zuvo::agent_command
