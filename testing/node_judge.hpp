#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuvo::testing {

// Runs one judge script of testing/node under Node, feeding it the cases one per line, and
// gives its answers, one per case. A failing run or a missing answer fails the current test.
std::vector<std::string> run_node_judge(std::string_view script, const std::vector<std::string>& cases);

}  // namespace zuvo::testing
