#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/plugins/plugin_frames.hpp"
#include "plugin-manager/lib/plugin_home.hpp"

namespace zuvo::app::plugins {

// The managed state `PluginManager`: the profile that every plugin command works in, or the text
// of why it could not be set up, which those commands then answer. Made once at start-up and
// never changed, so it needs no lock; every operation copies the ready manager. Beside it, the
// frames that plugin modules were served into, which guard themselves.
struct PluginManager {
    std::expected<plugin_manager::PluginManager, std::string> ready;
    std::shared_ptr<PluginFrames> frames = std::make_shared<PluginFrames>();
};

// Reads ZUVOCTL_HOME, ZUVOCTL_PROFILE and ZUVOCTL_SAFE_MODE; without ZUVOCTL_HOME the plugin home
// is the application data folder (the roaming folder joined with the running build's
// identifier), or there is none when that folder is unknown.
PluginManager make_plugin_manager_state(const std::optional<std::filesystem::path>& application_data);

}  // namespace zuvo::app::plugins
