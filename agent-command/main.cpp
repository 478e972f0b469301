#include <iostream>

#include "agent-command/usage.hpp"

int main() {
    std::cerr << zuvo::agent_command::usage_text;
    return 2;
}
