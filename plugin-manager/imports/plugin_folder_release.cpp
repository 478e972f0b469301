#include "plugin-manager/imports/plugin_folder_release.hpp"

#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "plugin-manager/imports/plugin_folder_files.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {

std::expected<PluginRelease, std::string> read_plugin_folder_release(const platform::FileDescriptor& root,
                                                                     const std::filesystem::path& folder) {
    return read_plugin_folder_release(root, folder, nullptr);
}

std::expected<PluginRelease, std::string> read_plugin_folder_release(
    const platform::FileDescriptor& root, const std::filesystem::path& folder,
    const std::vector<platform::FolderEntry>* listing) {
    const auto artifact_path = folder / artifact_file_name;
    const auto signature_path = folder / signature_file_name;
    ZUVO_ASSIGN_OR_RETURN(const bool has_artifact, plugin_file_exists(root, artifact_path));
    ZUVO_ASSIGN_OR_RETURN(const bool has_signature, plugin_file_exists(root, signature_path));
    if (has_artifact && has_signature) {
        ZUVO_ASSIGN_OR_RETURN(auto artifact, read_plugin_text_file(root, artifact_path));
        ZUVO_ASSIGN_OR_RETURN(const auto signature, read_plugin_text_file(root, signature_path));
        ZUVO_ASSIGN_OR_RETURN(auto event, records::parse_release_event(signature));
        return PluginRelease{std::move(artifact), std::move(event)};
    }
    if (has_artifact || has_signature) {
        return std::unexpected(std::string(incomplete_release_pair_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto artifact, build_unsigned_plugin_artifact(root, folder, listing));
    return PluginRelease{std::move(artifact), std::nullopt};
}

std::expected<std::string, std::string> build_unsigned_plugin_artifact(
    const platform::FileDescriptor& root, const std::filesystem::path& folder,
    const std::vector<platform::FolderEntry>* listing) {
    ZUVO_ASSIGN_OR_RETURN(auto manifest, read_plugin_text_file(root, folder / manifest_file_name));
    ZUVO_ASSIGN_OR_RETURN(auto module, read_plugin_text_file(root, folder / module_file_name));
    std::vector<platform::FolderEntry> own_listing;
    if (listing == nullptr) {
        ZUVO_ASSIGN_OR_RETURN(own_listing, list_plugin_folder(root, folder));
        listing = &own_listing;
    }
    const auto readme_path = folder / readme_file_name;
    ZUVO_ASSIGN_OR_RETURN(auto readme,
                          read_listed_optional_plugin_file(root, readme_path, readme_size_limit, *listing));
    if (readme && !text::is_valid_utf8(*readme)) {
        return std::unexpected(readme_path.string() + " must be UTF-8");
    }
    ZUVO_ASSIGN_OR_RETURN(auto icon_png, read_listed_optional_plugin_file(root, folder / icon_png_file_name,
                                                                          plugin_icon_file_limit, *listing));
    ZUVO_ASSIGN_OR_RETURN(auto icon_jpg, read_listed_optional_plugin_file(root, folder / icon_jpg_file_name,
                                                                          plugin_icon_file_limit, *listing));
    return validate_plugin_artifact(std::move(manifest), std::move(module), std::move(readme),
                                    std::move(icon_png), std::move(icon_jpg));
}

std::expected<PluginRelease, std::string> require_listed_release(PluginRelease release,
                                                                 bool listed_pair_file) {
    if (listed_pair_file && !release.event) {
        return std::unexpected(std::string(release_disappeared_text));
    }
    return release;
}

}  // namespace zuvo::plugin_manager
