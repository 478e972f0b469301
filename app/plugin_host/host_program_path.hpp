#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/resource_folder.hpp"

namespace zuvo::app::plugin_host {

using ResourceFolderLookup = std::function<std::expected<std::filesystem::path, std::string>()>;

// The program a plugin's host process runs: as declared, or, for a program that ships with the
// application, the file of that relative name below the resource folder's "bin". "Could not
// start " and the program when the resource folder is unknown or the name would leave "bin".
std::expected<std::filesystem::path, std::string> resolve_host_program(
    std::string_view program, bool bundled,
    const ResourceFolderLookup& resource_folder = platform::shell::application_resource_folder);

}  // namespace zuvo::app::plugin_host
