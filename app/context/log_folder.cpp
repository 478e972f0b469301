/*
 * Builds the path of the log folder from the platform's local data folder, or returns an error
 * text when that folder is unknown; the disk is not touched.
 */
#include "app/context/log_folder.hpp"

#include "app/context/application_context.hpp"
#include "platform/known_folders.hpp"

namespace zuvo::app::context {

std::expected<std::filesystem::path, std::string> app_log_folder() {
    const auto local = platform::known_folder(platform::KnownFolder::LocalData);
    if (!local) {
        return std::unexpected(
            std::string("The application's log folder could not be found: no home folder"));
    }
    return *local / std::string(application_identifier) / "logs";
}

}  // namespace zuvo::app::context
