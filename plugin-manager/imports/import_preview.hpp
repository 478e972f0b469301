#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-manager/lib/release_signatures.hpp"
#include "plugin-manager/records/manifest.hpp"
#include "plugin-manager/records/registry.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view duplicate_plugin_folder_text = "Duplicate plugin folder identity";
inline constexpr std::string_view too_many_plugin_artifacts_text =
    "Too many plugin artifacts; choose a smaller folder or repository (32 plugins / 32 MiB maximum)";
inline constexpr std::string_view selected_folder_label = "Selected folder";
inline constexpr std::size_t import_candidate_limit = 32;
inline constexpr std::size_t import_artifact_bytes_limit = 33'554'432;
inline constexpr std::size_t import_warning_limit = 32;

// One installable plugin of an import, identified within its preview by `path`.
struct ImportCandidate {
    std::string path;
    records::Manifest manifest;
    std::string revision;
    std::optional<std::string> publisher;
    std::optional<std::string> readme_revision;
    std::optional<std::string> icon_png_revision;
    std::optional<std::string> icon_jpg_revision;
};

// A plugin folder with a manifest and no build: it becomes a warning unless a built copy of the
// same plugin lies below it.
struct UnbuiltManifestNote {
    std::string path;
    std::optional<std::string> manifest_id;
    std::string message;
};

// What one import found. The interface sees token, source, commit, candidates and warnings; the
// rest stays in the core so that installing needs no second read of the source.
struct ImportPreview {
    std::string token;
    std::string source;
    std::optional<std::string> commit;
    std::vector<ImportCandidate> candidates;
    std::vector<std::string> warnings;
    std::optional<std::filesystem::path> root;
    std::optional<records::GitSource> git_source;
    std::vector<UnbuiltManifestNote> notes;
    std::map<std::string, PluginRelease> releases;
};

// An empty preview under a fresh token: the SHA-256 of the path of a new temporary file, which
// is deleted at once, so no two previews share a token.
std::expected<ImportPreview, std::string> new_import_preview(std::string source,
                                                             std::optional<std::string> commit,
                                                             std::optional<std::filesystem::path> root);

// Adds the release as a candidate, or the failure (of reading or of its check) as a warning.
// Fails, ending the import, only on a repeated path and beyond 32 candidates or 32 MiB.
std::expected<void, std::string> add_import_candidate(ImportPreview& preview, const std::string& path,
                                                      std::expected<PluginRelease, std::string> outcome);

void record_unbuilt_manifest(ImportPreview& preview, const std::string& path,
                             std::expected<std::string, std::string> manifest_text, std::string message);

// Turns the notes that no built copy below them supersedes into warnings.
std::expected<ImportPreview, std::string> finish_import_preview(ImportPreview preview);

// By the bytes of the path texts, a prefix first.
void sort_import_candidates(std::vector<ImportCandidate>& candidates);

}  // namespace zuvo::plugin_manager
