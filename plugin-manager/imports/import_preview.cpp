/*
 * Builds up the result of an import in one ImportPreview that is passed from step to step. A
 * preview starts empty with a token, then gains a candidate, a warning or a note for a plugin
 * folder. finish_import_preview has to come after all of these, because it weighs the notes
 * against the complete list of candidates. Candidates and releases are filled together under the
 * same path, so a candidate's path finds its release.
 */
#include "plugin-manager/imports/import_preview.hpp"

#include <algorithm>

#include "platform/folder_listing.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {
namespace {

void add_import_warning(ImportPreview& preview, std::string_view path, std::string_view message) {
    // Warnings beyond the limit are dropped silently and do not end the import.
    if (preview.warnings.size() >= import_warning_limit) {
        return;
    }
    const std::string_view shown = path == "." ? selected_folder_label : path;
    preview.warnings.push_back(std::string(shown) + ": " + std::string(message));
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty part. The
// views point into the caller's text.
std::vector<std::string_view> slash_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) {
            return components;
        }
        start = slash + 1;
    }
}

// Compares whole components, so "plugins/foobar" does not lie inside "plugins/foo". A path counts
// as lying inside itself.
bool lies_inside(std::string_view candidate_path, std::string_view folder_path) {
    const auto candidate = slash_components(candidate_path);
    const auto folder = slash_components(folder_path);
    return candidate.size() >= folder.size() && std::equal(folder.begin(), folder.end(), candidate.begin());
}

// No file gives no revision, which keeps a missing file distinct from an empty one.
std::optional<std::string> revision_of(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return plugin_sha256_hex(*text);
}

}  // namespace

std::expected<ImportPreview, std::string> new_import_preview(std::string source,
                                                             std::optional<std::string> commit,
                                                             std::optional<std::filesystem::path> root) {
    auto unique = platform::create_unique_file(std::filesystem::temp_directory_path(), "zuvo-import-");
    if (!unique) {
        return std::unexpected(io_error_text(unique.error()));
    }
    ImportPreview preview;
    preview.token = plugin_sha256_hex(unique->path.string());
    // The token is already computed, so a failed removal leaves a stray file behind but does not
    // fail the import.
    std::error_code ignored;
    std::filesystem::remove(unique->path, ignored);
    preview.source = std::move(source);
    preview.commit = std::move(commit);
    preview.root = std::move(root);
    return preview;
}

std::expected<void, std::string> add_import_candidate(ImportPreview& preview, const std::string& path,
                                                      std::expected<PluginRelease, std::string> outcome) {
    if (!outcome) {
        add_import_warning(preview, path, outcome.error());
        return {};
    }
    auto artifact = check_plugin_release(*outcome);
    if (!artifact) {
        add_import_warning(preview, path, artifact.error());
        return {};
    }
    if (preview.releases.contains(path)) {
        return std::unexpected(std::string(duplicate_plugin_folder_text));
    }
    // Summed afresh on each call, so there is no separate total to keep in step with the releases.
    std::size_t held_bytes = 0;
    for (const auto& [held_path, release] : preview.releases) {
        held_bytes += release.artifact_bytes.size();
    }
    // Checked before anything is added, so a refused release leaves the preview unchanged. With 30
    // MiB held, a release of 2 MiB still fits and one byte more is refused.
    if (preview.releases.size() >= import_candidate_limit ||
        held_bytes + outcome->artifact_bytes.size() > import_artifact_bytes_limit) {
        return std::unexpected(std::string(too_many_plugin_artifacts_text));
    }
    // Must come before the release is moved into the map below, because it still reads the
    // artifact bytes and the publisher from it.
    preview.candidates.push_back({path, artifact->manifest, plugin_sha256_hex(outcome->artifact_bytes),
                                  release_publisher_hex(*outcome), revision_of(artifact->readme),
                                  revision_of(artifact->icon_png), revision_of(artifact->icon_jpg)});
    preview.releases.emplace(path, std::move(*outcome));
    return {};
}

// Kept as a note because a built copy may turn up later. An unreadable manifest replaces the
// message with its own error, and one that does not parse keeps the message but has no id.
void record_unbuilt_manifest(ImportPreview& preview, const std::string& path,
                             std::expected<std::string, std::string> manifest_text, std::string message) {
    if (!manifest_text) {
        preview.notes.push_back({path, std::nullopt, std::move(manifest_text.error())});
        return;
    }
    auto manifest = records::parse_plugin_manifest(*manifest_text);
    preview.notes.push_back(
        {path, manifest ? std::optional(std::move(manifest->id)) : std::nullopt, std::move(message)});
}

std::expected<ImportPreview, std::string> finish_import_preview(ImportPreview preview) {
    for (const auto& note : preview.notes) {
        // A note without an id always becomes a warning. One for "tools/foo" is dropped when a
        // candidate at "tools/foo/dist" has the same id. The "." case is separate because "." is
        // not a leading component of paths such as "dist".
        const bool superseded =
            note.manifest_id &&
            std::any_of(
                preview.candidates.begin(), preview.candidates.end(), [&](const ImportCandidate& candidate) {
                    return candidate.manifest.id == *note.manifest_id && candidate.path != note.path &&
                           (note.path == "." || lies_inside(candidate.path, note.path));
                });
        if (!superseded) {
            add_import_warning(preview, note.path, note.message);
        }
    }
    preview.notes.clear();
    return preview;
}

void sort_import_candidates(std::vector<ImportCandidate>& candidates) {
    // Gives "a", "a-b", "a/b", since "-" sorts before "/". Equal paths would keep their order.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const ImportCandidate& left, const ImportCandidate& right) { return left.path < right.path; });
}

}  // namespace zuvo::plugin_manager
