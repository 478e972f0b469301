#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup/storage_locations.hpp"

namespace zuvo::app::startup {

// The identifier of the builds from before 1.0, and the two identifiers that take their storage
// over: the installed build and a development build.
inline constexpr std::string_view older_identifier = "com.zuvo.app";
std::string no_legacy_identifier();
std::string no_legacy_dev_identifier();

struct LegacyBaseFolders {
    std::filesystem::path roaming;
    std::filesystem::path local;
};

// What the installed build renames from the older build's names to its own, in order.
std::vector<LegacyMove> legacy_move_list(std::string_view running_identifier,
                                         const LegacyBaseFolders& folders);

// The base folders a development build seeds its empty storage in, the roaming folder last.
std::vector<std::filesystem::path> seed_base_folders(std::string_view running_identifier,
                                                     const LegacyBaseFolders& folders);

// The folder that holds the agents' older storage for this build.
std::filesystem::path legacy_agents_folder(std::string_view running_identifier,
                                           const std::filesystem::path& user_data_folder);

}  // namespace zuvo::app::startup
