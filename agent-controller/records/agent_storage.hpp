#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent-controller/secret/agent_secret_store.hpp"

namespace zuvo::agent_controller::records {

inline constexpr std::string_view relative_storage_text = "Agent storage requires an absolute directory";
inline constexpr std::string_view storage_not_folder_text = "Agent storage must be a directory, not a link";
inline constexpr std::string_view storage_lock_not_opened_text = "Could not open agent storage lock";
inline constexpr std::string_view storage_lock_not_inspected_text = "Could not inspect agent storage lock";
inline constexpr std::string_view storage_lock_not_file_text = "Agent storage lock must be a regular file";
inline constexpr std::string_view storage_owned_elsewhere_text = "Another Zuvo app owns this agent storage";
inline constexpr std::string_view registry_not_inspected_text = "Could not inspect saved agents";

inline constexpr std::string_view source_not_read_text = "Could not read chosen Zuvo source";
inline constexpr std::string_view source_unbounded_text = "Import files must be bounded regular files";
inline constexpr std::string_view source_not_opened_text = "Could not open import source";
inline constexpr std::string_view source_read_failed_text = "Could not read import source";
inline constexpr std::string_view source_too_large_text = "Import source exceeds size limit";
inline constexpr std::string_view source_malformed_text = "Import source is malformed; left unchanged";

// The largest registry or older-install file read.
inline constexpr std::size_t bounded_json_limit = 8'388'608;

enum class MissingFile { Allowed, Refused };

// A small JSON file: a regular file (never a link) of at most 8 MiB; a missing file, when
// allowed, reads as an empty object.
std::expected<nlohmann::json, std::string> read_bounded_json(const std::filesystem::path& path,
                                                             MissingFile missing);

// Deletes the secret of every identity of the registry in `controller_folder`, under its
// "controller.lock", tried once. Nothing is deleted unless the whole registry passes its checks.
std::expected<void, std::string> remove_registry_agent_keys(const std::filesystem::path& controller_folder,
                                                            const secret::AgentSecretStore& store);

// Deletes the secret of every record of the list that is not deleted, under the list's key lock.
// The list files are not written.
std::expected<void, std::string> remove_listed_agent_keys(const std::filesystem::path& list_path,
                                                          const secret::AgentSecretStore& store);

}  // namespace zuvo::agent_controller::records
