#pragma once

#include <string_view>

namespace zuvo::platform::shell::gtk {

// A blocking error dialog with one OK button and no parent window, for failures that happen
// before any window exists. Returns once the person closes it, or at once when no display can
// be opened.
void show_standalone_error_dialog(std::string_view title, std::string_view message);

}  // namespace zuvo::platform::shell::gtk
