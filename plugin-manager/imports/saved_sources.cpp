/*
 * Installs a plugin from a held import preview, and builds such a preview again from the folder
 * saved with an installed plugin. The saved source is looked up in the catalog, its root is
 * scanned anew, and the result is cut down to the one plugin at its installed path. That narrowed
 * preview has the same form as a fresh import, so install_previewed_import can take it, given its
 * token and path.
 */
#include "plugin-manager/imports/saved_sources.hpp"

#include <algorithm>

#include "core/expected_macros.hpp"
#include "plugin-manager/imports/folder_scan.hpp"
#include "plugin-manager/lib/installed_artifacts.hpp"
#include "plugin-manager/lib/plugin_install.hpp"

namespace zuvo::plugin_manager {
namespace {

// A folder root is tried first, then a git source. With neither, the result is a success holding
// nothing, which is different from the error of a reload source that could not be made.
std::expected<std::optional<records::InstallSource>, std::string> source_for(const ImportPreview& preview,
                                                                             std::string_view path) {
    if (preview.root) {
        ZUVO_ASSIGN_OR_RETURN(auto source, make_reload_source(*preview.root, path));
        return std::optional<records::InstallSource>(std::move(source));
    }
    if (preview.git_source) {
        return std::optional<records::InstallSource>(records::GitSource{
            preview.git_source->repository, preview.git_source->reference, std::string(path)});
    }
    return std::nullopt;
}

}  // namespace

std::expected<PluginCatalog, std::string> install_previewed_import(const PluginManager& manager,
                                                                   const ImportPreview& preview,
                                                                   std::string_view token,
                                                                   std::string_view path) {
    // Ties the request to this very preview. The same path may exist in a later one with other
    // contents.
    if (token != preview.token) {
        return std::unexpected(std::string(preview_expired_text));
    }
    // The release is taken from the preview, not read again from its source, so later changes in
    // the folder do not alter what gets installed.
    const auto release = preview.releases.find(std::string(path));
    if (release == preview.releases.end()) {
        return std::unexpected(std::string(choose_listed_folder_text));
    }
    // Worked out before the install, so a failure here leaves the installed plugins untouched.
    ZUVO_ASSIGN_OR_RETURN(auto source, source_for(preview, path));
    return install_import_candidate(manager, release->second, std::move(source));
}

std::expected<ImportPreview, std::string> preview_saved_folder_source(const PluginManager& manager,
                                                                      std::string_view id) {
    ZUVO_ASSIGN_OR_RETURN(const auto catalog, list_plugin_catalog(manager));
    const auto entry = std::find_if(catalog.plugins.begin(), catalog.plugins.end(),
                                    [&](const PluginCatalogEntry& row) { return row.manifest.id == id; });
    if (entry == catalog.plugins.end()) {
        return std::unexpected(std::string(not_installed_text));
    }
    // The pointer is null both when no source was saved and when it is of another kind, such as
    // git. It points into `catalog`, which must therefore outlive its uses below.
    const auto* source =
        entry->update_source ? std::get_if<records::ReloadSource>(&*entry->update_source) : nullptr;
    if (source == nullptr) {
        return std::unexpected(std::string(no_saved_folder_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto preview, scan_plugin_folder(source->root));
    const bool found = std::any_of(
        preview.candidates.begin(), preview.candidates.end(),
        [&](const auto& candidate) { return candidate.path == source->path && candidate.manifest.id == id; });
    if (found) {
        keep_matching_import_candidate(preview.candidates, source->path, id);
        // Releases are narrowed along with the candidates, since install_previewed_import looks
        // only at the releases and could otherwise install a neighbouring folder.
        std::erase_if(preview.releases, [&](const auto& release) { return release.first != source->path; });
        return preview;
    }
    // Warnings are matched by folder name and colon. The colon keeps "tools/demo" from picking up
    // a warning about "tools/demo2".
    const auto shown = (source->path == "." ? std::string(selected_folder_label) : source->path) + ":";
    const auto warning = std::find_if(preview.warnings.begin(), preview.warnings.end(),
                                      [&](const std::string& text) { return text.starts_with(shown); });
    // The scan's own warning says what is wrong with the folder, so it is preferred to the general
    // text.
    if (warning != preview.warnings.end()) {
        return std::unexpected(*warning);
    }
    return std::unexpected(std::string(saved_folder_lost_plugin_text));
}

std::expected<std::string, std::string> check_saved_folder_source(const PluginManager& manager,
                                                                  std::string_view id) {
    ZUVO_ASSIGN_OR_RETURN(const auto preview, preview_saved_folder_source(manager, id));
    // Taking the front is valid because a successful preview holds at least one candidate.
    return preview.candidates.front().revision;
}

void keep_matching_import_candidate(std::vector<ImportCandidate>& candidates, std::string_view path,
                                    std::string_view id) {
    // `path` and `id` must not view into the vector's own elements, as erasing moves those while
    // the views are still being compared. With no match the vector ends up empty.
    std::erase_if(candidates, [&](const ImportCandidate& candidate) {
        return candidate.path != path || candidate.manifest.id != id;
    });
}

}  // namespace zuvo::plugin_manager
