#include "app/assembly/shell_main_window.hpp"

namespace zuvo::app::assembly {

bool records_window_state(std::string_view window_label) {
    return window_label == platform::shell::main_window_label;
}

}  // namespace zuvo::app::assembly
