#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-controller/records/app_agent_record.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "core/crypto/random_source.hpp"

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view unsigned_owner_text = "Choose a signed-in owner";
inline constexpr std::string_view foreign_owner_authorization_text =
    "Agent authorization belongs to another owner";
inline constexpr std::string_view agent_already_here_text = "That agent is already here";
inline constexpr std::string_view unverified_new_key_text = "New agent key could not be verified";

// The checked fields of an agent about to be created: its origin normalised, its name trimmed and
// its picture kept only when it is usable. `ported` tells a key brought from elsewhere, whose
// stored secret is never deleted, from one made for this agent.
struct NewAppAgent {
    secret::AgentKey key;
    std::string destination;
    std::string owner;
    std::string type;
    std::string name;
    std::optional<std::string> picture;
    std::optional<std::string> about;
    bool ported = false;
};

struct CreatedAppAgent {
    records::AppAgent agent;
    secret::AgentKey key;
};

// Checks owner, type, destination and name in that order; the first failure is the answer. A
// picture that is not an https URL without credentials is dropped silently.
std::expected<NewAppAgent, std::string> check_new_agent_fields(std::string_view destination,
                                                               std::string_view owner, std::string_view type,
                                                               secret::AgentKey key, std::string_view name,
                                                               std::optional<std::string> picture,
                                                               std::optional<std::string> about);

// A fresh key for a new agent, with its fields checked as above (no picture, no about).
std::expected<NewAppAgent, std::string> prepare_app_agent_create(crypto::RandomSource& random,
                                                                 std::string_view destination,
                                                                 std::string_view owner,
                                                                 std::string_view type,
                                                                 std::string_view name);

// Lists the agent under the memberships lock, then stores its secret without overwriting and
// checks that it loads. A failed secret step takes the new record back out again, unless a
// fresh key's entry could not be deleted, or a ported key turns out to be stored after all.
std::expected<CreatedAppAgent, std::string> create_app_agent(const std::filesystem::path& list_path,
                                                             NewAppAgent agent,
                                                             const std::vector<std::string>& attestation,
                                                             const secret::AgentSecretStore& store);

}  // namespace zuvo::agent_controller::app_agent
