#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/startup/sign_out_choices.hpp"
#include "app/startup/storage_locations.hpp"

namespace zuvo::app::startup {

// Does the work that a staged sign-out asked for (erasing, removing agents, erasing the
// identity credentials), counts it as finished and removes the marker. Gives the text that ends
// start-up when it cannot.
std::expected<void, std::string> finish_sign_out(const Choices& choices, const StorageLocations& locations,
                                                 const std::filesystem::path& marker_path,
                                                 const std::filesystem::path& finished_sign_outs_path);

}  // namespace zuvo::app::startup
