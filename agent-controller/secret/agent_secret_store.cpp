/*
 * Stores, loads and deletes agent keys in a credential backend, and turns the backend's error
 * codes into texts for the caller. A credential id is checked against the public key and becomes
 * an account name, under which the key's hexadecimal text is kept in the current service. Loading
 * moves an entry over from the older service when the current one lacks it, while
 * load_agent_secret_key reads a separate map of secrets and changes nothing. Loaded text goes
 * through parse_agent_secret, so a key is returned only if it belongs to the expected public key.
 */
#include "agent-controller/secret/agent_secret_store.hpp"

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/credential_map.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::agent_controller::secret {

namespace {

// The longest stored secret read: 64 hexadecimal digits; an nsec text is one shorter.
constexpr std::size_t stored_secret_limit = 64;

std::unexpected<std::string> store_failure(CredentialStoreError error) {
    return std::unexpected(credential_error_text(error));
}

// Ties the id to the key before the backend is reached, so an id made for one agent cannot be used
// to load, store or delete under another agent's public key.
std::expected<std::string, std::string> checked_account(std::string_view credential_id,
                                                        std::string_view pubkey) {
    auto account = parse_agent_credential_id(credential_id);
    if (!account) {
        return account;
    }
    if (credential_id.substr(0, 64) != pubkey) {
        return std::unexpected(std::string(credential_id_mismatch_text));
    }
    return account;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new error is added without a text.
// StoreUnavailable leaves the switch and shares the last return with any value outside the list.
std::string credential_error_text(CredentialStoreError error) {
    switch (error) {
        case CredentialStoreError::EntryAbsent:
            return std::string(credential_absent_text);
        case CredentialStoreError::EntryPresent:
            return std::string(credential_exists_text);
        case CredentialStoreError::AccessDenied:
            return std::string(credential_access_denied_text);
        case CredentialStoreError::EntryMalformed:
            return std::string(credential_malformed_text);
        case CredentialStoreError::EntryBusy:
            return std::string(credentials_busy_text);
        case CredentialStoreError::StoreUnavailable:
            break;
    }
    return std::string(credential_store_unavailable_text);
}

// The names are the application identifier plus a fixed ending, so "app" gives "app.agents" and
// "app.agents-store". Changing an ending makes the entries stored under the old name unreachable.
AgentCredentialServices agent_credential_services(std::string_view application_identifier) {
    return {.current = std::string(application_identifier) + ".agents",
            .older = std::string(application_identifier) + ".agents-store",
            .installed_map = std::string(application_identifier) + ".no-legacy",
            .development_map = std::string(application_identifier) + ".no-legacy-dev"};
}

std::expected<std::string, std::string> parse_agent_credential_id(std::string_view credential_id) {
    // The id is 64 hexadecimal digits, '-' and 64 more, 129 characters in all. The size is tested
    // first because the index and substr calls after it depend on it.
    if (credential_id.size() != 129 || credential_id[64] != '-' ||
        !text::is_lower_hex(credential_id.substr(0, 64), 64) ||
        !text::is_lower_hex(credential_id.substr(65), 64)) {
        return std::unexpected(std::string(invalid_credential_id_text));
    }
    return "agent:" + std::string(credential_id);
}

// The backend is used without a null check, so it must not be null. The store caches nothing, and
// each load asks the backend again.
AgentSecretStore::AgentSecretStore(std::shared_ptr<const CredentialBackend> backend,
                                   std::string_view application_identifier)
    : m_backend(std::move(backend)), m_services(agent_credential_services(application_identifier)) {}

// Gives the stored bytes, an empty optional when there is no entry, or an error. Callers must keep
// the last two apart, since an empty result means the key is missing and not that the store
// failed.
std::expected<std::optional<SecretBytes>, CredentialStoreError> AgentSecretStore::fetch_agent_credential(
    std::string_view account) const {
    auto first = m_backend->get_credential(m_services.current, account);
    if (first) {
        return std::optional<SecretBytes>(std::move(*first));
    }
    // Only a missing entry leads to the older service. With a refused or busy store it is unknown
    // whether a current entry exists, so nothing is moved.
    if (first.error() != CredentialStoreError::EntryAbsent) {
        return std::unexpected(first.error());
    }
    // The result is held back, because the second read decides: if the entry is there by now, it
    // is returned even when the migration reported an error.
    const auto migrated = m_backend->migrate(m_services.older, m_services.current, account);
    auto second = m_backend->get_credential(m_services.current, account);
    if (second) {
        return std::optional<SecretBytes>(std::move(*second));
    }
    if (second.error() != CredentialStoreError::EntryAbsent) {
        return std::unexpected(second.error());
    }
    // The entry is still missing, so a failed migration is reported here; otherwise the caller
    // would take a key that could not be moved for one that never existed.
    if (!migrated) {
        return std::unexpected(migrated.error());
    }
    return std::optional<SecretBytes>();
}

std::expected<std::optional<AgentKey>, std::string> AgentSecretStore::load_agent_credential(
    std::string_view credential_id, std::string_view pubkey) const {
    const auto account = checked_account(credential_id, pubkey);
    if (!account) {
        return std::unexpected(account.error());
    }
    auto stored = fetch_agent_credential(*account);
    if (!stored) {
        return store_failure(stored.error());
    }
    if (!*stored) {
        return std::optional<AgentKey>();
    }
    const SecretBytes secret = std::move(**stored);
    // Text of the wrong size or encoding is refused before parsing. Shorter texts pass this test,
    // and parse_agent_secret then accepts only lengths of 63 and 64.
    if (secret.size() > stored_secret_limit || !text::is_valid_utf8(secret.view())) {
        return std::unexpected(std::string(credential_malformed_text));
    }
    auto key = parse_agent_secret(secret.view(), pubkey);
    if (!key) {
        return std::unexpected(key.error());
    }
    return std::optional<AgentKey>(std::move(*key));
}

std::expected<void, std::string> AgentSecretStore::store_agent_credential(std::string_view credential_id,
                                                                          const AgentKey& key) const {
    const auto account = checked_account(credential_id, key.pubkey);
    if (!account) {
        return std::unexpected(account.error());
    }
    const SecretBytes text = agent_secret_hex(key);
    // The entry is added with put_if_absent and not overwritten, so EntryPresent comes back to the
    // caller as credential_exists_text.
    if (auto stored = m_backend->put_if_absent(m_services.current, *account, text); !stored) {
        return store_failure(stored.error());
    }
    return {};
}

std::expected<AgentKey, std::string> AgentSecretStore::load_agent_secret_key(OlderInstall install,
                                                                             std::string_view pubkey) const {
    // Checked before the backend is asked, so a malformed public key causes no access to the
    // store.
    if (!text::is_lower_hex(pubkey, 64)) {
        return std::unexpected(std::string(invalid_selected_agent_text));
    }
    const auto& service =
        install == OlderInstall::Development ? m_services.development_map : m_services.installed_map;
    // One entry named "secrets" holds the keys of all agents of that install, so the whole map is
    // read and decoded to find a single key.
    const auto stored = m_backend->get(service, "secrets");
    if (!stored) {
        return store_failure(stored.error());
    }
    if (stored->size() > credential_map_limit) {
        return std::unexpected(std::string(credential_malformed_text));
    }
    const auto map = records::decode_credential_map(stored->view());
    if (!map) {
        return std::unexpected(std::string(credential_malformed_text));
    }
    // Keys in this map are "agent:" and the public key alone, unlike the accounts above, which
    // carry the full 129-character id.
    const auto found = map->find("agent:" + std::string(pubkey));
    if (found == map->end()) {
        // A missing key is an error here, where load_agent_credential gives an empty optional.
        return std::unexpected(std::string(credential_absent_text));
    }
    return parse_agent_secret(found->second.view(), pubkey);
}

std::expected<void, std::string> AgentSecretStore::delete_agent_credential(std::string_view credential_id,
                                                                           std::string_view pubkey) const {
    const auto account = checked_account(credential_id, pubkey);
    if (!account) {
        return std::unexpected(account.error());
    }
    // The older entry goes first. If the current one went first and the older removal then failed,
    // the next load would find the current entry missing and migrate the deleted key back.
    for (const auto* service : {&m_services.older, &m_services.current}) {
        const auto removed = m_backend->remove(*service, *account);
        // A missing entry counts as removed, so a deletion that stopped halfway can be repeated.
        if (!removed && removed.error() != CredentialStoreError::EntryAbsent) {
            return store_failure(removed.error());
        }
    }
    return {};
}

// Builds the credential id from the membership's public key and relay, so the relay must be the
// same text as when the key was stored.
std::expected<AgentKey, std::string> open_agent_secret_key(const records::AppAgent& membership,
                                                           const AgentSecretStore& store) {
    auto loaded = store.load_agent_credential(
        config::membership_credential_id(membership.pubkey, membership.relay), membership.pubkey);
    if (!loaded) {
        return std::unexpected(loaded.error());
    }
    // The empty optional becomes an error here, so the caller gets either a usable key or a text
    // to show.
    if (!*loaded) {
        return std::unexpected(std::string(agent_key_unavailable_text));
    }
    return std::move(**loaded);
}

}  // namespace zuvo::agent_controller::secret
