#pragma once

#include <expected>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "agent-controller/records/app_agent_record.hpp"
#include "app/records/app_agent_view.hpp"

namespace zuvo::app::app_agents {

// The interface's view of a membership: everything but the attestation, about text and profile.
records::AppAgentView app_agent_summary_from_record(const agent_controller::records::AppAgent& agent);

// The answers of the commands that hand memberships back.
std::expected<nlohmann::json, std::string> app_agent_view_answer(
    const agent_controller::records::AppAgent& agent);
std::expected<nlohmann::json, std::string> app_agent_views_answer(
    std::span<const agent_controller::records::AppAgent> agents);

}  // namespace zuvo::app::app_agents
