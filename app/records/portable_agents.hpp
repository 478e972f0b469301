/*
 * Describes the agents and teams that can be moved, and what one agent carries along, as records
 * whose JSON form is declared beside their fields. PortableAgents is the outer answer and holds
 * the agent and team records; AgentPortDetails is encoded on its own. PortSource goes both ways:
 * it is written inside agents and members, and read back alone through read_agent_type_variant, so
 * both directions share one table of names.
 */
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// Where a portable agent comes from; `app_agent_port` reads the same names as its agent type.
enum class PortSource { Harness, Installed, Development };

// Renaming an entry here changes the written `source` and the accepted agent type together.
constexpr auto json_description(json::Type<PortSource>) {
    return json::enumeration<PortSource>({{PortSource::Harness, "harness"},
                                          {PortSource::Installed, "installed"},
                                          {PortSource::Development, "development"}})
        .with_unit_expected("unit variant");
}

// Without a picture or description those keys are left out rather than written as null, so a
// minimal agent has just source, pubkey, name and relay. An unset source is written as "harness".
struct PortableAgent {
    PortSource source = PortSource::Harness;
    std::string pubkey;
    std::string name;
    std::optional<std::string> picture;
    std::optional<std::string> about;
    std::string relay;

    friend bool operator==(const PortableAgent&, const PortableAgent&) = default;

    static constexpr auto json_description =
        json::record("PortableAgent", json::field("source", &PortableAgent::source),
                     json::field("pubkey", &PortableAgent::pubkey), json::field("name", &PortableAgent::name),
                     json::field("picture", &PortableAgent::picture).omitted_when_absent(),
                     json::field("about", &PortableAgent::about).omitted_when_absent(),
                     json::field("relay", &PortableAgent::relay));
};

// Carries its own name and source beside the key; nothing here checks that the same agent also
// appears in `agents`.
struct PortableMember {
    std::string pubkey;
    std::string name;
    PortSource source = PortSource::Harness;

    friend bool operator==(const PortableMember&, const PortableMember&) = default;

    static constexpr auto json_description = json::record(
        "PortableMember", json::field("pubkey", &PortableMember::pubkey),
        json::field("name", &PortableMember::name), json::field("source", &PortableMember::source));
};

// The instructions are a plain string, so a team without any still writes the key, with "" as its
// value.
struct PortableTeam {
    std::string id;
    std::string name;
    std::string instructions;
    std::vector<PortableMember> members;

    friend bool operator==(const PortableTeam&, const PortableTeam&) = default;

    static constexpr auto json_description = json::record(
        "PortableTeam", json::field("id", &PortableTeam::id), json::field("name", &PortableTeam::name),
        json::field("instructions", &PortableTeam::instructions),
        json::field("members", &PortableTeam::members));
};

// No list is marked as omittable, so an empty result still has all three keys, each with an empty
// array.
struct PortableAgents {
    std::vector<PortableAgent> agents;
    std::vector<PortableTeam> teams;
    std::vector<std::string> warnings;

    friend bool operator==(const PortableAgents&, const PortableAgents&) = default;

    static constexpr auto json_description = json::record(
        "PortableAgents", json::field("agents", &PortableAgents::agents),
        json::field("teams", &PortableAgents::teams), json::field("warnings", &PortableAgents::warnings));
};

// What an agent carries along when it moves; with neither field it is written {}.
struct AgentPortDetails {
    // Absent and empty differ: no value drops the key, while an empty string is still written as
    // "".
    std::optional<std::string> instructions;
    std::optional<std::string> workspace;

    friend bool operator==(const AgentPortDetails&, const AgentPortDetails&) = default;

    static constexpr auto json_description =
        json::record("AgentPortDetails",
                     json::field("instructions", &AgentPortDetails::instructions).omitted_when_absent(),
                     json::field("workspace", &AgentPortDetails::workspace).omitted_when_absent());
};

std::string encode_portable_agents(const PortableAgents& agents);
std::string encode_agent_port_details(const AgentPortDetails& details);

// A name as a string, or an object of that name alone whose value is null.
std::expected<PortSource, std::string> read_agent_type_variant(const nlohmann::json& value);

}  // namespace zuvo::app::records
