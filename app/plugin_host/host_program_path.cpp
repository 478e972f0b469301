/*
 * Turns a declared program name into the path to start: a bundled one is placed under the resource
 * folder's "bin" once its components have been checked, and any other is passed through as
 * written.
 */
#include "app/plugin_host/host_program_path.hpp"

#include <algorithm>

namespace zuvo::app::plugin_host {
namespace {

// A name below "bin": relative, with no "." or ".." step that could lead out of it.
bool stays_in_bundle(const std::filesystem::path& program) {
    return !program.empty() && program.is_relative() && !program.has_root_name() &&
           std::ranges::none_of(
               program, [](const std::filesystem::path& step) { return step == "." || step == ".."; });
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_host_program(
    std::string_view program, bool bundled, const ResourceFolderLookup& resource_folder) {
    if (!bundled) {
        return std::filesystem::path(program);
    }
    const std::filesystem::path relative(program);
    const auto folder = resource_folder();
    if (!folder || !stays_in_bundle(relative)) {
        return std::unexpected("Could not start " + std::string(program));
    }
    // operator/ drops its left side when the right one is absolute, so the stays_in_bundle test
    // has to come first.
    return *folder / "bin" / relative;
}

}  // namespace zuvo::app::plugin_host
