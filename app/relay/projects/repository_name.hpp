#pragma once

#include <string_view>

namespace zuvo::app::relay::projects {

// A repository's name in a git URL, judged without a trailing ".git": 1 to 64 bytes of letters,
// digits, '.', '-' and '_', not beginning with '.' and holding no "..".
bool check_repository_name(std::string_view text);

// A project's d-tag, judged as given: the same rule with nothing dropped, so "x..git" and a
// 65-byte d-tag ending in ".git" are refused.
bool check_project_dtag(std::string_view text);

}  // namespace zuvo::app::relay::projects
