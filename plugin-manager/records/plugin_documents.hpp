#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "plugin-manager/records/artifact.hpp"
#include "plugin-manager/records/manifest.hpp"
#include "plugin-manager/records/registry.hpp"
#include "plugin-manager/records/release_event.hpp"

// Whole plugin documents: each is one value with nothing but space, tab, line feed and carriage
// return around it, read with a nesting budget of 128 levels. Text input has been found to be
// UTF-8 by its caller; byte input is unchecked, so its readers refuse a kept string that is not
// UTF-8 and accept such bytes only inside values skipped under unknown keys. Failures are the
// reader's text followed by " at line L column C".
namespace zuvo::plugin_manager::records {

std::expected<Manifest, std::string> parse_plugin_manifest(std::string_view text);
std::expected<Registry, std::string> parse_plugin_registry(std::string_view text);
std::expected<Artifact, std::string> parse_plugin_artifact(std::string_view text);
std::expected<Artifact, std::string> parse_plugin_artifact_bytes(std::string_view bytes);
std::expected<ReleaseEvent, std::string> parse_release_event(std::string_view text);
std::expected<ReleaseEvent, std::string> parse_release_event_bytes(std::string_view bytes);

// The compact forms: no white space anywhere. An artifact's compact bytes are what its revision
// digests, so every byte of them is part of the stored format.
std::string encode_artifact_json(const Artifact& artifact);
std::string encode_release_event_json(const ReleaseEvent& event);

// The nested records appended to a writer in its layout, for documents and views that embed them.
inline void write_manifest_json(json::Writer& writer, const Manifest& manifest) {
    json::Codec<Manifest>::write(writer, manifest);
}
inline void write_installed_json(json::Writer& writer, const Installed& installed) {
    json::Codec<Installed>::write(writer, installed);
}
inline void write_release_event_json(json::Writer& writer, const ReleaseEvent& event) {
    json::Codec<ReleaseEvent>::write(writer, event);
}

inline constexpr std::size_t plugin_registry_size_limit = 8 * 1024 * 1024;
inline constexpr std::string_view path_not_utf8_text = "path contains invalid UTF-8 characters";
inline constexpr std::string_view registry_too_large_text =
    "Plugin registry exceeds 8 MiB; reduce release metadata or remove plugins";

// The bytes of registry.json in its pretty layout, built whole before anything is written.
// Refuses a folder source whose root is not UTF-8 and a document beyond 8 MiB.
std::expected<std::string, std::string> serialize_plugin_registry(const Registry& registry);

}  // namespace zuvo::plugin_manager::records
