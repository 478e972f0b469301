/*
 * Looks for a GPU's render node and, where there is none, sets two environment variables for as
 * long as a SoftwareDrawingStart lives. The constructor notes in m_set just the names it set
 * itself, so the destructor leaves values that were there before.
 */
#include "platform/shell/gtk/gtk_software_drawing.hpp"

#include <glib.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zuvo::platform::shell::gtk {

bool has_gpu_render_node() {
    std::error_code error;
    // A missing or unreadable `/dev/dri` sets `error`, which ends the loop and counts as no GPU.
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        // Matches names such as `renderD128`, but not `card0`.
        if (entry->path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

SoftwareDrawingStart::SoftwareDrawingStart() {
    if (has_gpu_render_node()) {
        return;
    }
    // The dispatcher's list of EGL drivers, named by a file that does not exist, is empty.
    constexpr std::array<std::pair<const char*, const char*>, 2> settings{{
        {"GDK_GL", "disable"},
        {"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/zuvo-no-egl-driver.json"},
    }};
    for (const auto& [name, value] : settings) {
        if (g_getenv(name) == nullptr && g_setenv(name, value, FALSE)) {
            m_set.emplace_back(name);
        }
    }
}

SoftwareDrawingStart::~SoftwareDrawingStart() {
    for (const std::string& name : m_set) {
        g_unsetenv(name.c_str());
    }
}

}  // namespace zuvo::platform::shell::gtk
