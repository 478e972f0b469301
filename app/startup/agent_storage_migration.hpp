#pragma once

#include <expected>
#include <string>

#include "app/startup/storage_locations.hpp"
#include "app/startup/wait_window.hpp"
#include "platform/lock_file.hpp"

namespace zuvo::app::startup {

// Moves the user data folder's "agents2", the earlier name of the agents' list folder, to
// "agents" while no other process of the application runs: the shared lock on the instance lock
// file is traded for an exclusive one for the move and taken back afterwards. Does nothing when
// "agents2" does not exist.
std::expected<void, std::string> agent_storage_migrate(const StorageLocations& locations,
                                                       platform::LockFile& sign_in_lock,
                                                       platform::LockFile& instance_lock,
                                                       const WaitPolicy& wait = {});

}  // namespace zuvo::app::startup
