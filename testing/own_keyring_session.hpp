#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace zuvo::testing {

// A program started in a D-Bus session of its own with an unlocked keyring, as a second person's
// desktop session would be: its Secret Service entries are its alone and go when it ends.
struct OwnKeyringProgram {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

OwnKeyringProgram in_own_keyring_session(const std::filesystem::path& program,
                                         std::vector<std::string> arguments);

// The private environment below `folder` (`private_zuvo_environment`) without the tests' session
// bus, whose place the program's own session takes.
platform::Environment own_keyring_environment(const std::filesystem::path& folder);

}  // namespace zuvo::testing
