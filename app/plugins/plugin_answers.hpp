#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/plugins/plugin_manager_state.hpp"
#include "plugin-manager/imports/import_preview.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"

// What the plugin commands share: the ready manager and the shapes of their answers.
namespace zuvo::app::plugins {

// The `PluginManager` state under the key `manager`, registered or not.
std::expected<std::shared_ptr<PluginManager>, std::string> plugin_manager_state(
    const dispatch::CommandInvocation& invocation);

// {"status":"ready", …} with `externalPluginsPaused` from the manager's safe mode.
dispatch::CommandResult catalog_ready_answer(const plugin_manager::PluginCatalog& catalog,
                                             const plugin_manager::PluginManager& manager);
dispatch::CommandResult catalog_recovery_answer(const std::string& reason);
dispatch::CommandResult import_preview_answer(const plugin_manager::ImportPreview& preview);

}  // namespace zuvo::app::plugins
