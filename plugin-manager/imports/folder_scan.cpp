/*
 * Searches a chosen folder and its subfolders for plugins and collects what it finds in one
 * preview. An explicit stack drives the walk: each folder is opened relative to the root, listed
 * once, and its names set the marks that decide how it is handled, while its subfolders are pushed
 * for later. Time, depth and a running count of entries bound the work, and crossing a bound fails
 * the scan instead of returning a partial preview. Candidates are sorted at the end.
 */
#include "plugin-manager/imports/folder_scan.hpp"

#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "platform/clock.hpp"
#include "platform/folder_listing.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/imports/plugin_folder_files.hpp"
#include "plugin-manager/imports/plugin_folder_release.hpp"
#include "plugin-manager/lib/plugin_home.hpp"

namespace zuvo::plugin_manager {
namespace {

// A folder still to be visited. The path is relative to the chosen folder, which is itself the
// empty path at depth 0.
struct WalkItem {
    std::filesystem::path relative;
    std::uint32_t depth = 0;
};

// Marker names found in one listing. They are set by name alone, whatever kind of entry bears the
// name; pair_file means that at least one half of the artifact and signature pair is there.
struct FolderMarks {
    bool module = false;
    bool manifest = false;
    bool pair_file = false;
};

// Applied to subfolders only, so a chosen folder that is itself called "target" is still scanned.
// A folder passed over still counts as one entry of its parent.
bool is_passed_over_folder(const std::string& name) {
    return name.starts_with('.') || name == "target" || name == "node_modules";
}

std::expected<void, std::string> handle_marked_folder(ImportPreview& preview, const PluginFolderFiles& files,
                                                      const std::filesystem::path& relative,
                                                      const FolderMarks& marks,
                                                      const std::vector<platform::FolderEntry>& listing) {
    // A module without a manifest or a pair file does not make a plugin folder.
    if (!marks.manifest && !marks.pair_file) {
        return {};
    }
    // A name that is not UTF-8 fails here and ends the scan, but only when the folder is marked.
    ZUVO_ASSIGN_OR_RETURN(const auto path_text, import_candidate_path(relative));
    if (marks.module || marks.pair_file) {
        auto release = read_plugin_folder_release(files, &listing);
        // A failed read is not returned from here; it goes to add_import_candidate under this
        // folder's path, as a successful one does.
        if (release) {
            release = require_listed_release(std::move(*release), marks.pair_file);
        }
        return add_import_candidate(preview, path_text, std::move(release));
    }
    // What remains is a manifest without a module, recorded together with the path of the file
    // that is missing.
    record_unbuilt_manifest(preview, path_text, files.read_plugin_text_file(manifest_file_name),
                            std::string(missing_file_prefix) + files.path_of(module_file_name).string());
    return {};
}

}  // namespace

std::expected<ImportPreview, std::string> scan_plugin_folder(const std::filesystem::path& chosen) {
    const platform::SteadyClock clock;
    return scan_plugin_folder(chosen, clock);
}

std::expected<ImportPreview, std::string> scan_plugin_folder(const std::filesystem::path& chosen,
                                                             const platform::Clock& clock) {
    // Must come before canonical, which resolves symbolic links: afterwards a link to a folder
    // would look like a regular folder.
    auto kind = platform::path_kind_no_follow(chosen);
    if (!kind) {
        return std::unexpected(io_error_text(kind.error()));
    }
    if (*kind == platform::PathKind::Missing) {
        return std::unexpected(io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (*kind != platform::PathKind::Folder) {
        return std::unexpected(std::string(choose_regular_folder_text));
    }
    std::error_code canonical_error;
    const auto canonical = std::filesystem::canonical(chosen, canonical_error);
    if (canonical_error) {
        return std::unexpected(io_error_text(canonical_error));
    }
    const auto deadline = clock.now() + folder_scan_time_limit;
    ZUVO_ASSIGN_OR_RETURN(auto preview, new_import_preview(text::replace_invalid_utf8(canonical.string()),
                                                           std::nullopt, canonical));
    auto root = platform::open_no_follow(canonical, platform::OpenPurpose::ReadFolder);
    if (!root) {
        return std::unexpected(io_error_text(root.error()));
    }

    // Starts with one default item, the chosen folder.
    std::vector<WalkItem> stack{{}};
    std::size_t entry_count = 0;
    while (!stack.empty()) {
        auto item = std::move(stack.back());
        stack.pop_back();
        // The time is looked at once per folder, so a single long listing or read can run past the
        // deadline before the scan stops.
        if (clock.now() >= deadline) {
            return std::unexpected(std::string(folder_scan_time_text));
        }
        // Depth 32 is still scanned; a folder at depth 33 fails the whole scan.
        if (item.depth > folder_nesting_limit) {
            return std::unexpected(std::string(folder_nesting_text));
        }
        // Each folder is opened once: listed, and then read from if it is a plugin folder.
        platform::FileDescriptor opened;
        if (!item.relative.empty()) {
            auto folder = open_plugin_folder(*root, item.relative);
            if (!folder) {
                return std::unexpected(io_error_text(folder.error()));
            }
            opened = std::move(*folder);
        }
        const PluginFolderFiles files(item.relative.empty() ? *root : opened, item.relative);
        // The listing gets what is left of the shared budget: after 19,990 entries it may take 10.
        // The count never exceeds the limit at this point, so the subtraction cannot wrap.
        ZUVO_ASSIGN_OR_RETURN(const auto entries, files.list(folder_entry_limit - entry_count));
        FolderMarks marks;
        for (const auto& entry : entries) {
            if (++entry_count > folder_entry_limit) {
                return std::unexpected(std::string(folder_entries_text));
            }
            marks.module = marks.module || entry.name == module_file_name;
            marks.manifest = marks.manifest || entry.name == manifest_file_name;
            marks.pair_file =
                marks.pair_file || entry.name == artifact_file_name || entry.name == signature_file_name;
            if (entry.kind == platform::PathKind::Folder && !is_passed_over_folder(entry.name)) {
                stack.push_back({item.relative / entry.name, item.depth + 1});
            }
        }
        // Runs after the loop because the marks are complete only when the whole listing has been
        // read.
        ZUVO_RETURN_IF_ERROR(handle_marked_folder(preview, files, item.relative, marks, entries));
    }
    // The stack visits the last pushed folder first and listings have no promised order, so
    // sorting gives the candidates a steady one.
    sort_import_candidates(preview.candidates);
    return finish_import_preview(std::move(preview));
}

std::expected<std::string, std::string> import_candidate_path(const std::filesystem::path& relative) {
    if (relative.empty()) {
        return ".";
    }
    ZUVO_ASSIGN_OR_RETURN(const auto segments, plugin_folder_segments(relative));
    std::string joined;
    for (const auto& segment : segments) {
        // Joins with "/" whatever separator the platform uses: "a" and "b" become "a/b".
        joined += joined.empty() ? segment : "/" + segment;
    }
    return joined;
}

std::expected<std::vector<std::string>, std::string> plugin_folder_segments(
    const std::filesystem::path& relative) {
    std::vector<std::string> segments;
    for (const auto& component : relative) {
        auto name = component.string();
        // Refuses the name instead of replacing bad bytes, since a changed name would no longer
        // lead to the folder.
        if (!text::is_valid_utf8(name)) {
            return std::unexpected(std::string(folder_names_utf8_text));
        }
        segments.push_back(std::move(name));
    }
    return segments;
}

}  // namespace zuvo::plugin_manager
