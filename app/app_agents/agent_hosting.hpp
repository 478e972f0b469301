#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/app_agents/app_agent_host.hpp"

namespace zuvo::app::app_agents {

inline constexpr std::string_view invalid_agent_text = "Invalid agent";
inline constexpr std::string_view hosting_not_opened_text = "Could not open agent hosting";
inline constexpr std::string_view hosting_lock_not_opened_text = "Could not open agent hosting lock";
inline constexpr std::string_view hosting_not_read_text = "Could not read agent hosting";

// Whether this copy now hosts the agent (true) or another copy does (false). The packaged build
// holds "<pubkey>.packaged" exclusively; other builds probe it with a shared lock and hold
// "<pubkey>.lock". No attempt waits.
std::expected<bool, std::string> agent_hosting_claim(AgentHostingRecord& hosting, std::string_view pubkey);

// Drops this copy's claim on the agent, if it has one.
void release_app_agent(AgentHostingRecord& hosting, std::string_view pubkey);

}  // namespace zuvo::app::app_agents
