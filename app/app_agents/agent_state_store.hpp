#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Small text values under text keys, one file per key in one folder, for the agents hosted on
// this device and their Google account records.
namespace zuvo::app::app_agents {

// The store's folder, or the text of why it could not be resolved.
using AgentStateRoot = std::expected<std::filesystem::path, std::string>;

inline constexpr std::size_t largest_agent_state_value = 4'194'304;
inline constexpr std::size_t longest_plain_agent_state_name = 255;

inline constexpr std::string_view invalid_agent_state_key_text = "Invalid agent state key";
inline constexpr std::string_view agent_state_too_large_text = "Agent state is too large";
inline constexpr std::string_view agent_state_not_saved_text = "Could not save agent state";
inline constexpr std::string_view agent_state_not_read_text = "Could not read agent state";

// The plain form (letters, digits, "-", "." and "_" as they are, every other byte as "%XX"), or
// "~" and the SHA-256 of the key when the plain form would be longer than 255 bytes.
std::string agent_state_file_name(std::string_view key);

// The key a plain file name stands for; nothing when the name is not one.
std::optional<std::string> decode_plain_agent_state_name(std::string_view name);

enum class WriteCondition { Always, OnlyIfAbsent };

// The stored value, or nothing when the key is not stored.
std::expected<std::optional<std::string>, std::string> agent_state_read(const AgentStateRoot& root,
                                                                        std::string_view key);

// Every stored key with its value; empty when the folder does not exist.
std::expected<std::map<std::string, std::string>, std::string> agent_state_load(const AgentStateRoot& root);

// Stores the value (or removes the key when there is none). With `OnlyIfAbsent` an existing
// key keeps its value, which is returned.
std::expected<std::optional<std::string>, std::string> agent_state_write(
    const AgentStateRoot& root, std::string_view key, std::optional<std::string_view> value,
    WriteCondition condition);

}  // namespace zuvo::app::app_agents
