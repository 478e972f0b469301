/*
 * Gives the plugin commands their shared first and last steps: looking up the manager state, and
 * turning a catalog, a recovery reason or an import preview into a command result. The views do
 * the encoding; the ready catalog passes through written_result, while the other two wrap the
 * written JSON directly.
 */
#include "app/plugins/plugin_answers.hpp"

#include "app/plugins/plugin_views.hpp"

namespace zuvo::app::plugins {

std::expected<std::shared_ptr<PluginManager>, std::string> plugin_manager_state(
    const dispatch::CommandInvocation& invocation) {
    return invocation.state<PluginManager>("manager");
}

dispatch::CommandResult catalog_ready_answer(const plugin_manager::PluginCatalog& catalog,
                                             const plugin_manager::PluginManager& manager) {
    return dispatch::written_result(encode_plugin_catalog_ready(catalog, manager.safe_mode));
}

dispatch::CommandResult catalog_recovery_answer(const std::string& reason) {
    return json::WrittenJson(encode_plugin_catalog_recovery(reason));
}

dispatch::CommandResult import_preview_answer(const plugin_manager::ImportPreview& preview) {
    return json::WrittenJson(encode_import_preview(preview));
}

}  // namespace zuvo::app::plugins
