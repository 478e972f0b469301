#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent-controller/records/app_agent_record.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "agent-controller/secret/credential_backend.hpp"

namespace zuvo::agent_controller::secret {

inline constexpr std::string_view credential_absent_text = "Selected agent credential is absent";
inline constexpr std::string_view credential_exists_text =
    "Destination agent credential already exists; nothing was overwritten";
inline constexpr std::string_view credential_access_denied_text =
    "Secure storage access was denied; allow access explicitly and retry";
inline constexpr std::string_view credential_malformed_text =
    "Selected secure-storage credential is malformed";
inline constexpr std::string_view credential_store_unavailable_text =
    "The OS credential store is unavailable on this platform";
inline constexpr std::string_view credentials_busy_text =
    "Credentials are busy; retry after the current operation finishes";
inline constexpr std::string_view invalid_credential_id_text = "Invalid agent credential identifier";
inline constexpr std::string_view credential_id_mismatch_text =
    "Credential identifier does not match the selected agent";
inline constexpr std::string_view agent_key_unavailable_text = "Agent key unavailable";
inline constexpr std::string_view invalid_selected_agent_text = "Invalid selected agent identity";

// The largest credential map read.
inline constexpr std::size_t credential_map_limit = 2'097'152;

// The one message each store code becomes.
std::string credential_error_text(CredentialStoreError error);

// The services of agent secrets, after the application identifier.
struct AgentCredentialServices {
    std::string current;
    std::string older;
    // The credential maps of the older installs, released and development.
    std::string installed_map;
    std::string development_map;
};

enum class OlderInstall { Installed, Development };
AgentCredentialServices agent_credential_services(std::string_view application_identifier);

// "agent:" + the identifier when it is 64 lowercase hex digits, "-", 64 more.
std::expected<std::string, std::string> parse_agent_credential_id(std::string_view credential_id);

// The agents' secrets in the credential store. Stateless over its backend, so one instance is
// shared by every caller and thread. Every call blocks on the store.
class AgentSecretStore {
public:
    AgentSecretStore(std::shared_ptr<const CredentialBackend> backend,
                     std::string_view application_identifier);

    // The secret of one membership, copied from the older service on first use; nothing when
    // neither service holds it.
    [[nodiscard]] std::expected<std::optional<AgentKey>, std::string> load_agent_credential(
        std::string_view credential_id, std::string_view pubkey) const;
    // Stores the secret only when no entry exists.
    [[nodiscard]] std::expected<void, std::string> store_agent_credential(std::string_view credential_id,
                                                                          const AgentKey& key) const;
    // The agent's secret from the credential map of an older install, which is only read.
    [[nodiscard]] std::expected<AgentKey, std::string> load_agent_secret_key(OlderInstall install,
                                                                             std::string_view pubkey) const;
    // Deletes the entry under the older service, then the current one; a missing one is fine.
    [[nodiscard]] std::expected<void, std::string> delete_agent_credential(std::string_view credential_id,
                                                                           std::string_view pubkey) const;

private:
    std::expected<std::optional<SecretBytes>, CredentialStoreError> fetch_agent_credential(
        std::string_view account) const;

    std::shared_ptr<const CredentialBackend> m_backend;
    AgentCredentialServices m_services;
};

// The key of a membership; "Agent key unavailable" when no secret is stored for it.
std::expected<AgentKey, std::string> open_agent_secret_key(const records::AppAgent& membership,
                                                           const AgentSecretStore& store);

}  // namespace zuvo::agent_controller::secret
