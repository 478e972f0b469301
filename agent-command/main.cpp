/*
 * Copies the arguments, program name included, into strings and returns the run's exit code.
 */
#include <string>
#include <vector>

#include "agent-command/entry.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    return zuvo::agent_command::agent_command_main(arguments);
}
