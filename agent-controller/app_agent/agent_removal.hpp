#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "agent-controller/secret/agent_secret_store.hpp"
#include "platform/lock_file.hpp"

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view no_such_agent_text = "No such agent on this device";
inline constexpr std::string_view last_community_text = "Its last zuvo goes only when it is deleted";

// This copy's claim on removing an agent: its open "removals/<pubkey>.lock" holds the exclusive
// lock until it is closed. The claim belongs to the agent, whatever community it names.
struct AppAgentRemovalHold {
    std::string pubkey;
    std::string community;
    platform::LockFile claim;
};

// Marks one membership as leaving; refused for the agent's only usable membership.
std::expected<void, std::string> begin_app_agent_leave(const std::filesystem::path& list_path,
                                                       std::string_view pubkey, std::string_view community);

// Marks every membership of the agent that is not deleted as leaving.
std::expected<void, std::string> begin_app_agent_delete(const std::filesystem::path& list_path,
                                                        std::string_view pubkey);

// Claims the removal of a leaving membership for this copy, tried once.
std::expected<AppAgentRemovalHold, std::string> hold_app_agent_removal(const std::filesystem::path& list_path,
                                                                       std::string_view pubkey,
                                                                       std::string_view community);

// Deletes the membership's secret (and those of the agent's pending joins when it is the last)
// and marks it deleted. The claim stays with the caller.
std::expected<void, std::string> delete_app_agent(const std::filesystem::path& list_path,
                                                  const AppAgentRemovalHold& hold,
                                                  const secret::AgentSecretStore& store);

// Drops the deleted records of the membership; the list is written even when none was there.
std::expected<void, std::string> forget_app_agent(const std::filesystem::path& list_path,
                                                  std::string_view pubkey, std::string_view community);

}  // namespace zuvo::agent_controller::app_agent
