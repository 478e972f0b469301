#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/app_agent_view.hpp"
#include "app/records/portable_agents.hpp"
#include "core/json/describe.hpp"

namespace zuvo::app::records {

// One media file of an agent's community, saved on this device; small images also come inline
// as standard base64.
struct AgentMedia {
    std::string path;
    std::string type;
    std::uint64_t size = 0;
    std::optional<std::string> data;

    friend bool operator==(const AgentMedia&, const AgentMedia&) = default;

    static constexpr auto json_description = json::record(
        "AgentMedia", json::field("path", &AgentMedia::path), json::field("type", &AgentMedia::type),
        json::field("size", &AgentMedia::size), json::field("data", &AgentMedia::data).omitted_when_absent());
};

// An agent brought over from an older installation: how it is hosted now, what the interface
// carries over for it, and what did not come along.
struct PortedAgent {
    AppAgentView agent;
    AgentPortDetails carry;
    std::vector<std::string> notes;

    friend bool operator==(const PortedAgent&, const PortedAgent&) = default;

    static constexpr auto json_description = json::record(
        "PortedAgent", json::field("agent", &PortedAgent::agent), json::field("carry", &PortedAgent::carry),
        json::field("notes", &PortedAgent::notes).defaulted().omitted_when_empty());
};

std::string encode_app_agent_media(const AgentMedia& media);
std::string encode_app_agent_port(const PortedAgent& ported);

}  // namespace zuvo::app::records
