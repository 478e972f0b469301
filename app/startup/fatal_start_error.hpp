#pragma once

#include <functional>
#include <string_view>

namespace zuvo::app::startup {

// A blocking message dialog of error level with a single OK button, owned by no window; the
// window shell supplies it where a display exists. It returns once the dialog is closed.
using ErrorDialog = std::function<void(std::string_view title, std::string_view message)>;

// The one fatal start-up path: "zuvo: " and the message on standard error, the dialog titled with
// the product name when there is one, then the process ends with exit status 1.
[[noreturn]] void fatal_start_error(std::string_view message, const ErrorDialog& dialog);

}  // namespace zuvo::app::startup
