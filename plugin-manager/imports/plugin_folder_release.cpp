/*
 * Turns a plugin folder into a release, from its signed pair or from its loose files. The first
 * overload opens the folder and hands it to the second, which looks for the pair and falls back to
 * build_unsigned_plugin_artifact when neither file is there. A release built that way has no
 * event, and require_listed_release relies on this to notice a pair that vanished after a listing.
 */
#include "plugin-manager/imports/plugin_folder_release.hpp"

#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "plugin-manager/imports/plugin_folder_files.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {

std::expected<PluginRelease, std::string> read_plugin_folder_release(const platform::FileDescriptor& root,
                                                                     const std::filesystem::path& folder) {
    // An empty path means that the root is itself the plugin folder, so its open descriptor is
    // used as it is.
    if (folder.empty()) {
        return read_plugin_folder_release(PluginFolderFiles(root, folder), nullptr);
    }
    auto opened = open_plugin_folder(root, folder);
    if (!opened) {
        // A plugin folder that is not there reads as its missing manifest.
        if (opened.error() == std::errc::no_such_file_or_directory) {
            // For a folder "demo" this reads "Missing file: demo/manifest.json".
            return std::unexpected(plugin_read_error_text(folder / manifest_file_name, opened.error()));
        }
        return std::unexpected(io_error_text(opened.error()));
    }
    // `opened` has to stay in scope for the whole call, as the reader only refers to it.
    return read_plugin_folder_release(PluginFolderFiles(*opened, folder), nullptr);
}

std::expected<PluginRelease, std::string> read_plugin_folder_release(
    const PluginFolderFiles& files, const std::vector<platform::FolderEntry>* listing) {
    ZUVO_ASSIGN_OR_RETURN(const bool has_artifact, files.plugin_file_exists(artifact_file_name));
    ZUVO_ASSIGN_OR_RETURN(const bool has_signature, files.plugin_file_exists(signature_file_name));
    if (has_artifact && has_signature) {
        ZUVO_ASSIGN_OR_RETURN(auto artifact, files.read_plugin_text_file(artifact_file_name));
        ZUVO_ASSIGN_OR_RETURN(const auto signature, files.read_plugin_text_file(signature_file_name));
        // The parser gets the signature's text alone, so a filled event tells that a pair was
        // read, not that it matches the artifact.
        ZUVO_ASSIGN_OR_RETURN(auto event, records::parse_release_event(signature));
        return PluginRelease{std::move(artifact), std::move(event)};
    }
    // Exactly one of the two is present here. Falling through would present a broken signed
    // release as an unsigned one.
    if (has_artifact || has_signature) {
        return std::unexpected(std::string(incomplete_release_pair_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto artifact, build_unsigned_plugin_artifact(files, listing));
    return PluginRelease{std::move(artifact), std::nullopt};
}

std::expected<std::string, std::string> build_unsigned_plugin_artifact(
    const PluginFolderFiles& files, const std::vector<platform::FolderEntry>* listing) {
    ZUVO_ASSIGN_OR_RETURN(auto manifest, files.read_plugin_text_file(manifest_file_name));
    ZUVO_ASSIGN_OR_RETURN(auto module, files.read_plugin_text_file(module_file_name));
    // Declared outside the branch because `listing` may point to it until the last optional file
    // is read.
    std::vector<platform::FolderEntry> own_listing;
    if (listing == nullptr) {
        ZUVO_ASSIGN_OR_RETURN(own_listing, files.list());
        listing = &own_listing;
    }
    ZUVO_ASSIGN_OR_RETURN(auto readme,
                          files.read_optional_plugin_file(readme_file_name, readme_size_limit, *listing));
    // The optional reader returns raw bytes, unlike the text reader used for the manifest and
    // module, so the encoding is checked here.
    if (readme && !text::is_valid_utf8(*readme)) {
        return std::unexpected(files.path_of(readme_file_name).string() + " must be UTF-8");
    }
    ZUVO_ASSIGN_OR_RETURN(
        auto icon_png, files.read_optional_plugin_file(icon_png_file_name, plugin_icon_file_limit, *listing));
    ZUVO_ASSIGN_OR_RETURN(
        auto icon_jpg, files.read_optional_plugin_file(icon_jpg_file_name, plugin_icon_file_limit, *listing));
    return validate_plugin_artifact(std::move(manifest), std::move(module), std::move(readme),
                                    std::move(icon_png), std::move(icon_jpg));
}

std::expected<PluginRelease, std::string> require_listed_release(PluginRelease release,
                                                                 bool listed_pair_file) {
    // If both pair files go after the listing, the loose files may still build a valid release
    // without an event, which is caught here. If only one goes, the read has already failed as an
    // incomplete pair.
    if (listed_pair_file && !release.event) {
        return std::unexpected(std::string(release_disappeared_text));
    }
    return release;
}

}  // namespace zuvo::plugin_manager
