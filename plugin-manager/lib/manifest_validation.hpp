/*
 * Declares the manifest checks, the artifact builder and the failure texts and size limits they
 * use. Callers with loose files go through validate_plugin_artifact, which runs validate_manifest
 * itself; callers holding a parsed manifest use validate_manifest directly. Failures come back as
 * text in the error side of the result, not as exceptions or codes.
 */
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "plugin-manager/records/manifest.hpp"

namespace zuvo::plugin_manager {

// The limits of 80 and 280 bytes in these texts are written again as numbers in the checks, so
// change both together.
inline constexpr std::string_view name_length_text = "Name must contain 1–80 bytes of text";
inline constexpr std::string_view description_length_text = "Description must contain 1–280 bytes of text";
inline constexpr std::string_view api_version_text = "Only page plugin API version 1 is supported";
inline constexpr std::string_view too_many_tags_text = "Too many discovery tags";
inline constexpr std::string_view invalid_tag_text =
    "Discovery tags must contain 1–80 bytes of text without control characters";
// Also given for tags that differ just in letter case or in runs of white space.
inline constexpr std::string_view duplicate_tag_text = "Duplicate discovery tag";
inline constexpr std::string_view too_many_host_declarations_text = "Too many host declarations";
// Reported when the slash is missing; a bad half on either side of it gets the identifier check's
// own error.
inline constexpr std::string_view invalid_hook_type_text = "Invalid agent hook type";
inline constexpr std::string_view duplicate_hook_type_text = "Duplicate agent hook type";
// Shared by a repeated id, a refused program or argument list, and byte limits out of range.
inline constexpr std::string_view invalid_host_command_text = "Invalid host command declaration";
inline constexpr std::string_view invalid_host_process_text = "Invalid host process declaration";
inline constexpr std::string_view invalid_origin_text = "Invalid HTTPS origin declaration";
inline constexpr std::string_view cannot_replace_bundled_text = "Cannot replace a bundled plugin";
inline constexpr std::string_view empty_module_text = "Plugin module is empty";
inline constexpr std::string_view readme_too_large_text = "README.md exceeds 256 KiB";
inline constexpr std::string_view artifact_too_large_text = "Plugin artifact exceeds 8 MiB";

// 256 * 1024 bytes of raw README text, before JSON encoding. The message above states the same
// figure.
inline constexpr std::size_t readme_size_limit = 262'144;
// Measured on the finished JSON, so a plugin whose loose files total less than 8 MiB can still
// exceed it.
inline constexpr std::size_t artifact_size_limit = 8 * 1024 * 1024;

// The part before the first "/" and the part after it, or nothing without a "/".
std::optional<std::pair<std::string_view, std::string_view>> split_at_first_slash(std::string_view text);

// The value checks a manifest passes before it is accepted from outside or used from disk.
std::expected<void, std::string> validate_manifest(const records::Manifest& manifest);

// The compact artifact bytes of a plugin given as loose files, each check passed in turn.
std::expected<std::string, std::string> validate_plugin_artifact(std::string manifest_bytes,
                                                                 std::string module_text,
                                                                 std::optional<std::string> readme,
                                                                 std::optional<std::string> icon_png,
                                                                 std::optional<std::string> icon_jpg);

}  // namespace zuvo::plugin_manager
