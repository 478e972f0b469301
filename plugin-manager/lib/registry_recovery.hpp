#pragma once

#include <expected>
#include <string>

#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/lib/plugin_home.hpp"

namespace zuvo::plugin_manager {

// Keeps registry.json byte for byte as a new registry-backup-XXXXXX.json (a registry.json that is
// a link is moved there as a link, never followed), starts the profile over with the empty
// registry and answers the catalog. Backups are never overwritten or removed.
std::expected<PluginCatalog, std::string> recover_plugin_registry(const PluginManager& manager);

}  // namespace zuvo::plugin_manager
