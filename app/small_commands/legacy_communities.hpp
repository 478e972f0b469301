#pragma once

#include <nlohmann/json.hpp>

namespace zuvo::app::small_commands {

// Communities kept by an older installation, as records with `relayUrl` and `pubkey`. No older
// installation exists on this platform, so the list is empty.
nlohmann::json read_legacy_communities();

}  // namespace zuvo::app::small_commands
