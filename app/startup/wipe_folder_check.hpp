#pragma once

#include <expected>
#include <string>

#include "app/startup/storage_locations.hpp"

namespace zuvo::app::startup {

enum class WipeChoice { Keep, Wipe };
enum class AgentRemoval { Keep, Remove };

// Refuses to erase through a link: every folder the chosen erase would touch (the agent folders,
// the data folders, their trash siblings and the kept agent folders inside them) must be missing
// or a real folder. Gives the first offending path's text.
std::expected<void, std::string> check_wipe_folders(const StorageLocations& locations, WipeChoice wipe,
                                                    AgentRemoval remove_agents);

}  // namespace zuvo::app::startup
