// The main window as the built-in context configures it, seen from another X client.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "app/assembly/command_catalog.hpp"
#include "app/assembly/window_application.hpp"
#include "app/context/window_icon.hpp"
#include "testing/child_process.hpp"
#include "testing/gtk_window_probe.hpp"

namespace zuvo::app::assembly {
namespace {

using namespace std::chrono_literals;
namespace gtk = platform::shell::gtk;

// The probe finds the window by this title, so the settings and the lookup must use the same text.
constexpr std::string_view probe_title = "window looks probe";

// What xprop reports of the window's icon, size hints and frame hints.
std::string window_properties(const context::ApplicationContext& context) {
    gtk::GtkShellSettings settings = window_shell_settings(context, *context.assets);
    settings.main_window.title = std::string(probe_title);
    settings.serve_local = [](std::string_view) -> std::optional<gtk::LocalResponse> {
        return gtk::LocalResponse{200, "text/html", {}, {'o', 'k'}};
    };
    // Filled in once the shell is created. The ready callback holds it by reference and runs
    // inside run(), by which time it is set.
    gtk::GtkWindowShell* shell = nullptr;
    std::string properties;
    // The window is shown, and so realized with its properties, before the loop is first ready.
    settings.on_ready = [&] {
        if (const auto window = testing::gtk_window_x_id(probe_title)) {
            // The error output is merged in, so a failing xprop leaves its message in the text
            // that the failed checks print.
            properties = testing::command_output("xprop -id " + std::to_string(*window) +
                                                 " _NET_WM_ICON WM_NORMAL_HINTS _MOTIF_WM_HINTS 2>&1");
        }
        shell->request_exit(platform::shell::LoopEnd::Quit, 0);
    };
    auto created = gtk::GtkWindowShell::create(std::move(settings));
    // The reason is returned as if it were the properties, so the caller's checks fail and show
    // it.
    if (!created) {
        return "no shell: " + created.error();
    }
    shell = created->get();
    std::promise<void> finished;
    // Ends the loop if the window is not done after 30s. Setting the promise after run() wakes the
    // thread at once, and it is joined before the shell it points to goes away. The exit status is
    // dropped here, so a window that never became ready shows as empty properties.
    std::thread deadline([shell, ended = finished.get_future()] {
        if (ended.wait_for(30s) == std::future_status::timeout) {
            shell->request_exit(platform::shell::LoopEnd::Quit, 124);
        }
    });
    shell->run([](platform::shell::IpcCall call) { call.take_answer().succeed(nullptr); });
    finished.set_value();
    deadline.join();
    return properties;
}

// The values of one property line of xprop, "NAME(TYPE) = a, b, c".
std::string property_line(const std::string& properties, std::string_view name) {
    std::istringstream lines(properties);
    // The first line that begins with the name wins; without one the result is empty.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name)) {
            return line;
        }
    }
    return {};
}

TEST(MainWindowLooks, TheContextsIconMinimumSizeAndFrameReachTheXServer) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display; scripts/test provides one";
    }
    const context::ApplicationContext context = context::generate_app_context(interface_command_names());
    ASSERT_TRUE(context.default_window_icon.has_value());
    const std::string properties = window_properties(context);
    EXPECT_NE(property_line(properties, "_NET_WM_ICON").find("Icon (32 x 32)"), std::string::npos)
        << properties;
    EXPECT_NE(properties.find("program specified minimum size: 480 by 400"), std::string::npos) << properties;
    // Flags, functions, decorations, …: the decorations member is given, and it is none.
    const std::string frame = property_line(properties, "_MOTIF_WM_HINTS");
    ASSERT_FALSE(frame.empty()) << properties;
    // For "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0" the text after the equals
    // sign gives the members "0x2", "0x0" and "0x0". Skipping white space before each read keeps
    // the blanks out, which the exact comparison of the third member needs.
    std::istringstream values(frame.substr(frame.find('=') + 1));
    std::array<std::string, 3> members;
    for (std::string& member : members) {
        std::getline(values >> std::ws, member, ',');
    }
    // Bit 2 of the flags says that the decorations member counts. Without it a window manager
    // ignores that member, and its zero would prove nothing about the frame.
    EXPECT_NE(std::stoul(members[0], nullptr, 16) & 2u, 0u) << frame;
    EXPECT_EQ(members[2], "0x0") << frame;
}

TEST(MainWindowLooks, AnIconThatDoesNotDecodeLeavesTheWindowWithout) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no display; scripts/test provides one";
    }
    context::ApplicationContext context = context::generate_app_context(interface_command_names());
    const auto whole = context::embedded_window_icon_png();
    // Half of a PNG file still has its signature but not all of its image data, so decoding gives
    // no icon.
    context.default_window_icon = context::decode_window_icon(whole.first(whole.size() / 2));
    ASSERT_FALSE(context.default_window_icon.has_value());
    const std::string properties = window_properties(context);
    // This is how xprop reports a property the window does not have, so the window still opened
    // and merely lacks the icon.
    EXPECT_NE(properties.find("_NET_WM_ICON:  not found."), std::string::npos) << properties;
}

}  // namespace
}  // namespace zuvo::app::assembly
