#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent-controller/secret/agent_secret_store.hpp"
#include "core/secret.hpp"

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view agent_no_longer_saved_text = "That agent is no longer saved there";
inline constexpr std::string_view agent_key_no_longer_saved_text = "That agent's key is no longer saved";
inline constexpr std::string_view unnamed_team_text = "Team from old Zuvo";

// Where a portable agent comes from, in the order the sources are visited.
enum class PortSource { Harness, Installed, Development };

// What porting reads: the registry file of the agent controller, the roaming application-data
// folder holding the older installs, and the application identifier that names them.
struct PortableLocations {
    std::filesystem::path registry_file;
    std::filesystem::path roaming_folder;
    std::string application_identifier;
};

// One readable agent of a source. The key reference is the nsec text of an older install (empty
// when none is stored) or the credential identifier of a registry agent; it is held as a secret
// since it may be the key itself.
struct PortableAgentEntry {
    std::string pubkey;
    std::string name;
    std::string relay;
    std::optional<std::string> picture;
    std::optional<std::string> about;
    std::optional<std::string> system_prompt;
    std::optional<std::string> workspace;
    PortSource source = PortSource::Harness;
    SecretBytes key_reference;

    friend bool operator==(const PortableAgentEntry&, const PortableAgentEntry&) = default;
};

struct PortableTeamMember {
    std::string pubkey;
    std::string name;
    PortSource source = PortSource::Harness;

    friend bool operator==(const PortableTeamMember&, const PortableTeamMember&) = default;
};

struct PortableTeamEntry {
    std::string id;
    std::string name;
    std::string instructions;
    std::vector<PortableTeamMember> members;

    friend bool operator==(const PortableTeamEntry&, const PortableTeamEntry&) = default;
};

// One source read: its agents and teams, and the warning of a teams file that was refused.
struct ImportedSource {
    std::vector<PortableAgentEntry> agents;
    std::vector<PortableTeamEntry> teams;
    std::optional<std::string> teams_warning;
};

// Everything that can be brought over; agents carry no key reference.
struct PortableAgentList {
    std::vector<PortableAgentEntry> agents;
    std::vector<PortableTeamEntry> teams;
    std::vector<std::string> warnings;
};

struct PortedAgent {
    PortableAgentEntry agent;
    secret::AgentKey key;
};

// Wipes the nsec texts (`private_key_nsec`) of an older install's parsed agent items in place, so
// the keys do not linger in freed memory once the tree is released.
void wipe_older_install_secrets(nlohmann::json& items);

// Reads one source; the failure is the one warning for the whole source.
std::expected<ImportedSource, std::string> legacy_agent_import(const PortableLocations& locations,
                                                               PortSource source);

// Every source in order, the first offering a key winning; problems become warnings.
PortableAgentList list_portable_agents(const PortableLocations& locations);

// Adds a team, or the members it brings to a team of the same id.
void merge_portable_team(PortableAgentList& list, PortableTeamEntry team);

// One agent of a source with its secret key.
std::expected<PortedAgent, std::string> read_portable_agent_key(const PortableLocations& locations,
                                                                PortSource source, std::string_view pubkey,
                                                                const secret::AgentSecretStore& store);

// As read_portable_agent_key; a registry agent whose key is gone is looked for in the older
// installs.
std::expected<PortedAgent, std::string> port_agent_key(const PortableLocations& locations, PortSource source,
                                                       std::string_view pubkey,
                                                       const secret::AgentSecretStore& store);

struct AvatarImage {
    std::string media_type;
    std::vector<std::uint8_t> bytes;
};

// A PNG, JPEG, GIF or WebP picture carried as a base64 data URI; nothing for anything else.
std::optional<AvatarImage> decode_agent_avatar_data_uri(std::string_view picture);

}  // namespace zuvo::agent_controller::app_agent
