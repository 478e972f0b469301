#include "agent-controller/records/app_agent_list.hpp"

#include <algorithm>

#include "core/json/json.hpp"

namespace zuvo::agent_controller::records {
namespace {

constexpr std::string_view adopted_key = "adopted";

std::unexpected<std::string> malformed() {
    return std::unexpected(std::string(malformed_app_agents_text));
}

bool is_older_form(const nlohmann::json& tree) {
    if (!tree.is_object() || tree.size() != 2 || !tree.contains("version") || !tree.contains("agents")) {
        return false;
    }
    const nlohmann::json& version = tree["version"];
    // An integer only: 2.0 is a float in the tree and does not count.
    return version.is_number_integer() && version.get<std::int64_t>() == 2 && tree["agents"].is_array();
}

}  // namespace

std::expected<std::vector<AppAgent>, std::string> decode_app_agent_list(nlohmann::json list) {
    if (!list.is_array()) {
        return malformed();
    }
    for (nlohmann::json& element : list) {
        if (!element.is_object()) {
            continue;
        }
        const auto adopted = element.find(adopted_key);
        if (adopted == element.end()) {
            continue;
        }
        if (!adopted->is_boolean()) {
            return malformed();
        }
        element.erase(adopted);
    }
    auto agents = json::read_value<std::vector<AppAgent>>(list);
    if (!agents) {
        return malformed();
    }
    return agents;
}

std::expected<IdentitiesFile, std::string> decode_identities_file(nlohmann::json tree) {
    if (tree.is_array()) {
        auto agents = decode_app_agent_list(std::move(tree));
        if (!agents) {
            return std::unexpected(agents.error());
        }
        return IdentitiesFile{std::move(*agents), false};
    }
    if (!is_older_form(tree)) {
        return malformed();
    }
    auto agents = decode_app_agent_list(std::move(tree["agents"]));
    if (!agents) {
        return std::unexpected(agents.error());
    }
    for (AppAgent& agent : *agents) {
        if (agent.home == agent.relay) {
            agent.home.reset();
        }
    }
    return IdentitiesFile{std::move(*agents), true};
}

std::vector<AppAgent> merge_app_agent_lists(std::vector<AppAgent> identities,
                                            std::vector<AppAgent> memberships) {
    const std::size_t first_count = identities.size();
    for (AppAgent& membership : memberships) {
        const auto in_identities = [&](const AppAgent& entry) {
            return entry.pubkey == membership.pubkey && entry.relay == membership.relay;
        };
        if (std::any_of(identities.begin(), identities.begin() + static_cast<std::ptrdiff_t>(first_count),
                        in_identities)) {
            continue;
        }
        if (membership.home) {
            const auto home = std::find_if(identities.begin(),
                                           identities.begin() + static_cast<std::ptrdiff_t>(first_count),
                                           [&](const AppAgent& entry) {
                                               return entry.pubkey == membership.pubkey &&
                                                      entry.relay == *membership.home && !entry.deleted;
                                           });
            if (home != identities.begin() + static_cast<std::ptrdiff_t>(first_count)) {
                membership.name = home->name;
                membership.type = home->type;
            }
        }
        identities.push_back(std::move(membership));
    }
    return identities;
}

std::string encode_app_agent_list(const std::vector<AppAgent>& agents) {
    return json::write(agents, json::Layout::Pretty);
}

}  // namespace zuvo::agent_controller::records
