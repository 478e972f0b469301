#pragma once

#include <string_view>

namespace zuvo::app::relay::project_git {

// A relative path of a file in a repository: at most 4096 UTF-16 units, no control character,
// and '/'-separated segments that are neither empty nor "." or "..".
bool is_git_read_path(std::string_view text);

}  // namespace zuvo::app::relay::project_git
