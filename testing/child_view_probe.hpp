#pragma once

#include <string_view>
#include <vector>

namespace zuvo::testing {

// A child web view laid over the main web view of a GTK window, as it was placed: shown or not,
// and its requested position and size in logical pixels.
struct ChildViewFacts {
    bool visible = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The views over the main web view of the top-level window of that title, oldest first; none
// when there is no such window. Main thread only.
std::vector<ChildViewFacts> child_view_facts(std::string_view title);

// How many top-level windows are open now. Main thread only.
int toplevel_window_count();

}  // namespace zuvo::testing
