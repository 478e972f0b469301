#include "app/plugins/plugin_answers.hpp"

#include "app/plugins/plugin_views.hpp"
#include "core/json/parse.hpp"

namespace zuvo::app::plugins {
namespace {

// The dispatcher answers JSON values: the written text is read back into one.
dispatch::CommandResult answer_of_text(const std::expected<std::string, std::string>& text) {
    if (!text) {
        return std::unexpected(text.error());
    }
    return json::parse(*text);
}

}  // namespace

std::expected<std::shared_ptr<PluginManager>, std::string> plugin_manager_state(
    const dispatch::CommandInvocation& invocation) {
    return invocation.state<PluginManager>("manager");
}

dispatch::CommandResult catalog_ready_answer(const plugin_manager::PluginCatalog& catalog,
                                             const plugin_manager::PluginManager& manager) {
    return answer_of_text(encode_plugin_catalog_ready(catalog, manager.safe_mode));
}

dispatch::CommandResult catalog_recovery_answer(const std::string& reason) {
    return answer_of_text(encode_plugin_catalog_recovery(reason));
}

dispatch::CommandResult import_preview_answer(const plugin_manager::ImportPreview& preview) {
    return answer_of_text(encode_import_preview(preview));
}

}  // namespace zuvo::app::plugins
