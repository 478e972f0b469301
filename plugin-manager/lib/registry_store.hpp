#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/atomic_file.hpp"
#include "platform/file_descriptor.hpp"
#include "plugin-manager/records/registry.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::size_t plugin_file_size_limit = 8 * 1024 * 1024;
inline constexpr std::string_view file_too_large_text = "File exceeds 8 MiB";
inline constexpr std::string_view unsupported_version_text =
    "Unsupported settings version; use a compatible Zuvo or recover settings";
inline constexpr std::string_view invalid_installed_identity_text = "Invalid installed plugin identity";
inline constexpr std::string_view invalid_artifact_revision_text = "Invalid artifact revision";
inline constexpr std::string_view missing_parent_text = "Missing parent directory";
inline constexpr std::string_view persist_failed_prefix = "failed to persist temporary file: ";

std::filesystem::path plugin_registry_path(const std::filesystem::path& profile_dir);

// True for a revision's form: 64 lowercase hexadecimal digits.
bool is_revision_text(std::string_view text);

// The registry of the profile, checked, cleaned of the two retired installed entries and
// migrated; a missing file reads as the empty registry. Callers hold the registry lock.
std::expected<records::Registry, std::string> read_plugin_registry(const std::filesystem::path& profile_dir);

std::expected<void, std::string> write_plugin_registry(const std::filesystem::path& profile_dir,
                                                       const records::Registry& registry);

// Moves a version 1 registry to version 2; true when it did.
bool migrate_plugin_registry(records::Registry& registry);

// Writes through a fresh ".tmp" + 6 random characters file in the target's folder, flushed to
// disk and renamed over the target, then flushes the folder.
std::expected<void, std::string> plugin_write_file_atomically(const std::filesystem::path& target,
                                                              std::string_view bytes);

// The text of a failed atomic write: "failed to persist temporary file: " and the system's text
// when the temporary file could not be put in place, the system's text alone otherwise.
std::string persist_or_io_error_text(const platform::AtomicWriteFailure& failure);

// Reads the open file to its end, refusing more than 8 MiB; the file is closed on return.
std::expected<std::string, std::string> plugin_read_bounded_file(platform::FileDescriptor file);

}  // namespace zuvo::plugin_manager
