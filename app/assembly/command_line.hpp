#pragma once

#include <string>
#include <vector>

namespace zuvo::app::assembly {

enum class ShellKind { Window, HeadlessStdio };

struct CommandLine {
    ShellKind shell = ShellKind::Window;
    // Arguments other than the program's own switches, such as a zuvo:// link.
    std::vector<std::string> arguments;
};

CommandLine parse_command_line(int argc, char** argv);

}  // namespace zuvo::app::assembly
