#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json/writer.hpp"
#include "plugin-manager/imports/import_preview.hpp"
#include "plugin-manager/lib/plugin_catalog.hpp"
#include "plugin-manager/records/registry.hpp"

// The JSON in which the plugin commands answer the interface: compact, keys in a fixed order,
// every key of a catalog row and of an import candidate written, null where a value is absent.
// The records nested in them (manifests, install sources) keep the omissions of their stored
// form.
namespace zuvo::app::plugins {

inline constexpr std::string_view catalog_ready_status = "ready";
inline constexpr std::string_view catalog_recovery_status = "recovery";

// A folder source's root must be UTF-8 to be written; nothing else can fail.
std::expected<void, std::string> write_install_source(json::Writer& writer,
                                                      const plugin_manager::records::InstallSource& source);
std::expected<void, std::string> write_plugin_catalog_entry(json::Writer& writer,
                                                            const plugin_manager::PluginCatalogEntry& entry);
std::expected<void, std::string> write_plugin_catalog(json::Writer& writer,
                                                      const plugin_manager::PluginCatalog& catalog);

// {"status":"ready","catalog":…,"externalPluginsPaused":…}
std::expected<std::string, std::string> encode_plugin_catalog_ready(
    const plugin_manager::PluginCatalog& catalog, bool external_plugins_paused);
// {"status":"recovery","reason":…,"canReset":true}
std::string encode_plugin_catalog_recovery(std::string_view reason);

void write_import_candidate(json::Writer& writer, const plugin_manager::ImportCandidate& candidate);
// {token, source, commit, candidates, warnings}; the root, git source and install data stay in
// the core.
void write_import_preview(json::Writer& writer, const plugin_manager::ImportPreview& preview);
std::string encode_import_preview(const plugin_manager::ImportPreview& preview);

}  // namespace zuvo::app::plugins
