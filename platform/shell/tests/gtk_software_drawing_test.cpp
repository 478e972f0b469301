// Without a GPU the window's start keeps GTK's GL and WebKit's EGL driver out of this process, and
// leaves nothing behind for the processes started afterwards, the web process above all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/shell/gtk/gtk_software_drawing.hpp"
#include "testing/process_environment.hpp"

namespace zuvo::platform::shell::gtk {
namespace {

constexpr const char* egl_drivers = "__EGL_VENDOR_LIBRARY_FILENAMES";

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(SoftwareDrawingStart, HoldsItsSettingsOnlyWhileItLivesAndKeepsThePersonsOwn) {
    ::unsetenv(egl_drivers);
    const testing::ScopedEnvironmentVariable own("GDK_GL", "always");
    {
        const SoftwareDrawingStart start;
        EXPECT_EQ(variable("GDK_GL"), "always");
        EXPECT_EQ(variable(egl_drivers).has_value(), !has_gpu_render_node());
    }
    EXPECT_EQ(variable("GDK_GL"), "always");
    EXPECT_FALSE(variable(egl_drivers).has_value());
}

TEST(SoftwareDrawingStart, WithoutAGpuTurnsBothOffAndPutsBothBack) {
    ::unsetenv(egl_drivers);
    ::unsetenv("GDK_GL");
    {
        const SoftwareDrawingStart start;
        const std::optional<std::string> expected =
            has_gpu_render_node() ? std::nullopt : std::optional<std::string>("disable");
        EXPECT_EQ(variable("GDK_GL"), expected);
        EXPECT_EQ(variable(egl_drivers).has_value(), expected.has_value());
    }
    EXPECT_FALSE(variable("GDK_GL").has_value());
    EXPECT_FALSE(variable(egl_drivers).has_value());
}

}  // namespace
}  // namespace zuvo::platform::shell::gtk
