#include "app/startup/fatal_start_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/context/product.hpp"

namespace zuvo::app::startup {

void fatal_start_error(std::string_view message, const ErrorDialog& dialog) {
    std::cerr << "zuvo: " << message << "\n" << std::flush;
    if (dialog) {
        dialog(context::product_name, message);
    }
    std::cout.flush();
    // Only the output streams: flushing every stream would wait for the lock of standard input,
    // which a reader thread may hold while it waits for a line.
    std::fflush(stdout);
    std::fflush(stderr);
    // Ending at once: the window shell's own exit handling must not run after this report.
    std::_Exit(1);
}

}  // namespace zuvo::app::startup
