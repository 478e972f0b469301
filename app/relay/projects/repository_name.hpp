#pragma once

#include <string_view>

namespace zuvo::app::relay::projects {

// A project repository's name, judged without a trailing ".git": 1 to 64 bytes of letters,
// digits, '.', '-' and '_', not beginning with '.' and holding no "..".
bool check_repository_name(std::string_view text);

}  // namespace zuvo::app::relay::projects
