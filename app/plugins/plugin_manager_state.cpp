/*
 * Wraps what plugin_manager_from_env gives, so a failed set-up is kept as text in ready.
 */
#include "app/plugins/plugin_manager_state.hpp"

namespace zuvo::app::plugins {

PluginManager make_plugin_manager_state(const std::optional<std::filesystem::path>& application_data) {
    return PluginManager{plugin_manager::plugin_manager_from_env(application_data)};
}

}  // namespace zuvo::app::plugins
