#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-manager/records/manifest.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view bundled_revision = "bundled";
inline constexpr std::string_view channels_plugin_id = "zuvo.channels";

// The built-in conversation features: reserved, never plugins.
bool is_conversation_feature(std::string_view id);

// The JSON texts of the 28 built-in manifests, in catalog order.
const std::vector<std::string>& bundled_manifest_texts();

// The 28 built-in manifests, freshly parsed, in catalog order. A text that does not parse is a
// defect of the program and ends it.
std::vector<records::Manifest> bundled_manifests();

bool is_reserved_plugin_id(std::string_view id);

bool bundled_enabled_by_default(std::string_view id);

// The state of a built-in page in a profile: Channels is always on; otherwise the person's
// override, else the default.
bool bundled_plugin_enabled(std::string_view id, const std::map<std::string, bool>& overrides);

}  // namespace zuvo::plugin_manager
