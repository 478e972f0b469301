/*
 * Turns stored memberships into the interface's view and encodes them as JSON. Both answer
 * functions go through app_agent_summary_from_record, so single and list answers carry the same
 * fields.
 */
#include "app/app_agents/app_agent_summary.hpp"

#include <vector>

namespace zuvo::app::app_agents {

records::AppAgentView app_agent_summary_from_record(const agent_controller::records::AppAgent& agent) {
    // Designated initializers must follow the order in which AppAgentView declares its fields; a
    // field not named here keeps its default.
    return records::AppAgentView{
        .pubkey = agent.pubkey,
        .relay = agent.relay,
        .owner = agent.owner,
        .type = agent.type,
        .name = agent.name,
        .picture = agent.picture,
        .deleted = agent.deleted,
        .deleting = agent.deleting,
        .home = agent.home,
        .joining = agent.joining,
    };
}

json::WrittenJson app_agent_view_answer(const agent_controller::records::AppAgent& agent) {
    return json::WrittenJson(records::encode_app_agent_view(app_agent_summary_from_record(agent)));
}

json::WrittenJson app_agent_views_answer(std::span<const agent_controller::records::AppAgent> agents) {
    std::vector<records::AppAgentView> views;
    views.reserve(agents.size());
    for (const auto& agent : agents) {
        views.push_back(app_agent_summary_from_record(agent));
    }
    return json::WrittenJson(records::encode_app_agent_views(views));
}

}  // namespace zuvo::app::app_agents
