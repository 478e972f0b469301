#pragma once

#include <vector>

#include "app/records/legacy_community.hpp"

namespace zuvo::app::small_commands {

// Communities kept by an older installation. No older installation exists on this platform, so
// the list is empty.
std::vector<records::LegacyCommunity> read_legacy_communities();

}  // namespace zuvo::app::small_commands
