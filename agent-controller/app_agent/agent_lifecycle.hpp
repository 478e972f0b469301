#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent-controller/secret/agent_secret_store.hpp"

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view invalid_picture_text = "Use an HTTPS image URL without credentials";
inline constexpr std::string_view unverified_joined_key_text = "Agent key could not be verified";
inline constexpr std::string_view removed_while_joining_text =
    "The agent was removed while it was being added";
inline constexpr std::string_view agent_type_text = "Choose an agent type";

// An agent type is 1 to 256 bytes and kept as given, untrimmed.
std::expected<void, std::string> check_agent_type(std::string_view type);

// A copy of the agent's live membership of the community, read without a lock.
std::expected<records::AppAgent, std::string> find_app_agent(const std::filesystem::path& list_path,
                                                             std::string_view pubkey,
                                                             std::string_view community);

// Adds the agent to `destination` with a copy of the secret of its membership in `from`. The
// new record is "joining" until its secret is stored and checked; a failed copy removes it again.
std::expected<records::AppAgent, std::string> join_app_agent(const std::filesystem::path& list_path,
                                                             std::string_view pubkey, std::string_view from,
                                                             std::string_view destination,
                                                             const std::optional<std::string>& picture,
                                                             const secret::AgentSecretStore& store);

// Sets (or, without one, clears) the picture of the live membership.
std::expected<void, std::string> set_app_agent_picture(const std::filesystem::path& list_path,
                                                       std::string_view pubkey, std::string_view community,
                                                       const std::optional<std::string>& picture);

// Sets the type of every membership of the agent that is not deleted; 1 to 256 bytes, untrimmed.
std::expected<void, std::string> set_app_agent_type(const std::filesystem::path& list_path,
                                                    std::string_view pubkey, std::string_view type);

// Sets the trimmed name on every membership of the agent that is not deleted.
std::expected<void, std::string> rename_app_agent(const std::filesystem::path& list_path,
                                                  std::string_view pubkey, std::string_view name);

// Keeps the newer of the stored and the given profile of the live membership; the list is
// written either way.
std::expected<void, std::string> mark_agent_profile_published(const std::filesystem::path& list_path,
                                                              std::string_view pubkey,
                                                              std::string_view community,
                                                              const records::Published& published);

}  // namespace zuvo::agent_controller::app_agent
