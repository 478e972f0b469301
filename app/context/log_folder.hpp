#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zuvo::app::context {

// The application's log folder: the "logs" folder of its local data folder ($XDG_DATA_HOME and the
// application identifier). Nothing is created.
std::expected<std::filesystem::path, std::string> app_log_folder();

}  // namespace zuvo::app::context
