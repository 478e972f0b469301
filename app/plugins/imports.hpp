#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "plugin-manager/imports/git_import.hpp"
#include "plugin-manager/imports/import_preview.hpp"

namespace zuvo::app::plugins {

inline constexpr std::string_view import_in_progress_text = "Another import is in progress";
inline constexpr std::string_view plugin_folder_dialog_title = "Choose a plugin folder";

// The managed state `Imports`: at most one import preview under review, behind one lock that is
// only ever tried. An import holds the lock for all of its work (an open folder picker included),
// before the registry lock, so a second import, install or discard meanwhile is refused at once.
// Shared by counted reference with the blocking workers that hold it.
class Imports {
public:
    // The slot while it is held; released when this goes.
    class Slot {
    public:
        explicit Slot(Imports& imports) : m_lock(imports.m_mutex, std::adopt_lock), m_imports(&imports) {}

        [[nodiscard]] const std::optional<plugin_manager::ImportPreview>& preview() const {
            return m_imports->m_preview;
        }
        void hold(plugin_manager::ImportPreview preview) { m_imports->m_preview = std::move(preview); }
        void drop() { m_imports->m_preview.reset(); }

    private:
        std::unique_lock<std::mutex> m_lock;
        Imports* m_imports;
    };

    // The program's git imports use the defaults; tests trust their own certificate authority.
    explicit Imports(plugin_manager::GitImportSettings git_settings = {}) : m_git_settings(git_settings) {}

    // Tries the lock once; nothing while another operation holds the slot.
    std::optional<Slot> try_take();

    [[nodiscard]] const plugin_manager::GitImportSettings& git_settings() const { return m_git_settings; }

private:
    std::mutex m_mutex;
    std::optional<plugin_manager::ImportPreview> m_preview;
    plugin_manager::GitImportSettings m_git_settings;
};

}  // namespace zuvo::app::plugins
