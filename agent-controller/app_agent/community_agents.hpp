#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"

namespace zuvo::agent_controller::app_agent {

// Runs `change(agents, origin)` under the memberships lock as records::change_app_agents does,
// with the community's normalised origin; a community that is no Zuvo origin is refused before
// the list is locked.
template <typename Change>
std::expected<void, std::string> change_community_agents(const std::filesystem::path& list_path,
                                                         std::string_view community, Change change) {
    const auto origin = config::normalize_zuvo_origin(community);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    return records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) { return change(agents, *origin); });
}

}  // namespace zuvo::agent_controller::app_agent
