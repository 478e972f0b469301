#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-manager/imports/git_runner.hpp"
#include "plugin-manager/imports/import_preview.hpp"

namespace zuvo::platform {
class Clock;
}

namespace zuvo::plugin_manager {

inline constexpr std::string_view invalid_reference_text =
    "Enter a branch or tag name using letters, digits, dots, underscores, slashes or hyphens";
inline constexpr std::string_view invalid_authorization_text = "Invalid repository authorization";
inline constexpr std::string_view unbuilt_repository_plugin_text =
    "No built plugin.js beside manifest.json; build the plugin first";
inline constexpr std::size_t repository_reference_limit = 200;
inline constexpr std::size_t repository_authorization_limit = 8'192;

// What tests change about an import; the program uses the defaults.
struct GitImportSettings {
    const platform::Clock* clock = nullptr;  // the steady clock when none is given
    GitRunnerOptions runner;
};

// Clones the repository shallowly without checking it out and previews its plugin folders,
// reading every file from git's object store. Writes nothing outside its temporary folder,
// which is gone again when this returns.
std::expected<ImportPreview, std::string> import_git_repository(
    std::string_view repository, std::string_view reference, const std::optional<std::string>& authorization,
    const GitImportSettings& settings = {});

std::expected<std::string, std::string> decode_repository_readme(const GitRunContext& context,
                                                                 std::string_view object);
std::expected<std::string, std::string> decode_repository_manifest(std::string bytes);

}  // namespace zuvo::plugin_manager
