#pragma once

#include <string>
#include <string_view>

namespace zuvo::agent_command {

// The launched command's PATH: the launch folder first, then each non-empty entry of this
// process's PATH in order, joined by ":". An empty entry would mean the current folder, so none
// is ever written, and an unset or empty PATH gives the folder alone.
std::string launch_path(std::string_view folder, std::string_view inherited_path);

}  // namespace zuvo::agent_command
