#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zuvo::platform::shell {

// Where the program's bundled resources lie: the folder of the running program, as the build
// lays them out (in the build tree, beside the programs it builds) and as the package installs
// them.
std::expected<std::filesystem::path, std::string> application_resource_folder();

}  // namespace zuvo::platform::shell
