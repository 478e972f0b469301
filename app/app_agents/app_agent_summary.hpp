#pragma once

#include <span>

#include "agent-controller/records/app_agent_record.hpp"
#include "app/records/app_agent_view.hpp"
#include "core/json/written_json.hpp"

namespace zuvo::app::app_agents {

// The interface's view of a membership: everything but the attestation, about text and profile.
records::AppAgentView app_agent_summary_from_record(const agent_controller::records::AppAgent& agent);

// The answers of the commands that hand memberships back, as their writers write them.
json::WrittenJson app_agent_view_answer(const agent_controller::records::AppAgent& agent);
json::WrittenJson app_agent_views_answer(std::span<const agent_controller::records::AppAgent> agents);

}  // namespace zuvo::app::app_agents
