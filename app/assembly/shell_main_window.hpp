#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/main_window_geometry.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"

namespace zuvo::app::assembly {

// The main window of the GTK shell, as restoring its saved place sees it.
class ShellMainWindow final : public startup::RestorableWindow {
public:
    explicit ShellMainWindow(platform::shell::gtk::GtkWindowShell& window_shell) : m_shell(window_shell) {}

    std::string label() const override { return std::string(platform::shell::main_window_label); }
    std::expected<std::vector<platform::shell::ScreenArea>, std::string> monitor_work_areas() override {
        return m_shell.monitor_work_areas();
    }
    std::expected<std::optional<platform::shell::ScreenArea>, std::string> current_monitor_work_area()
        override {
        return m_shell.current_monitor_work_area(platform::shell::main_window_label);
    }
    std::expected<platform::shell::ScreenPoint, std::string> outer_position() override {
        return m_shell.outer_position(platform::shell::main_window_label);
    }
    std::expected<platform::shell::ScreenPoint, std::string> inner_position() override {
        return m_shell.inner_position(platform::shell::main_window_label);
    }
    std::expected<double, std::string> scale_factor() override {
        return m_shell.scale_factor(platform::shell::main_window_label);
    }
    std::expected<void, std::string> set_inner_size(std::uint32_t width, std::uint32_t height) override {
        return m_shell.set_inner_size(platform::shell::main_window_label, width, height);
    }
    std::expected<void, std::string> set_outer_position(platform::shell::ScreenPoint position) override {
        return m_shell.set_outer_position(platform::shell::main_window_label, position);
    }
    std::expected<void, std::string> restore_maximized_and_full_screen() override {
        return m_shell.restore_maximized_and_full_screen(platform::shell::main_window_label);
    }

private:
    platform::shell::gtk::GtkWindowShell& m_shell;
};

// The window-state service records the main window alone; the huddle window and every other
// window keep no saved place.
bool records_window_state(std::string_view window_label);

}  // namespace zuvo::app::assembly
