/*
 * Creates an agent membership in two stages. The fields are checked into a `NewAppAgent`, either
 * with a key brought along or with a fresh one, and `create_app_agent` then checks the owner
 * attestation, writes the record to the list and stores the secret. The record goes first, so a
 * failed secret step has to take it out again. The `ported` flag steers that recovery: a ported
 * key's stored secret is left alone, while a fresh key's entry is deleted before its record is
 * removed.
 */
#include "agent-controller/app_agent/agent_creation.hpp"

#include <algorithm>

#include "agent-controller/app_agent/agent_authorizations.hpp"
#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "agent-controller/app_agent/agent_name.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "agent-controller/secret/owner_attestation.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::agent_controller::app_agent {

namespace {

// The key and the relay together identify a membership, so a record of the same key on another
// relay does not match.
bool is_created_membership(const records::AppAgent& agent, std::string_view pubkey,
                           std::string_view destination) {
    return agent.pubkey == pubkey && agent.relay == destination;
}

// The attestation as the compact JSON text kept in `auth`, checked against the agent key and the
// owner who is creating it.
std::expected<std::string, std::string> checked_owner_authorization(
    const std::vector<std::string>& attestation, const NewAppAgent& agent) {
    // Tested before writing, because JSON text has to be valid UTF-8.
    if (!std::ranges::all_of(attestation,
                             [](const std::string& part) { return text::is_valid_utf8(part); })) {
        return failure(invalid_owner_authorization_text);
    }
    std::string auth = json::write(attestation);
    ZUVO_RETURN_IF_ERROR(secret::verify_owner_attestation(auth, agent.key.pubkey));
    // The text that will be kept is read back, so the owner is compared in what is stored. The
    // owner is the second element, hence the minimum of two parts.
    const auto parts = json::read_text<std::vector<std::string>>(auth);
    if (!parts || parts->size() < 2) {
        return failure(invalid_owner_authorization_text);
    }
    if ((*parts)[1] != agent.owner) {
        return failure(foreign_owner_authorization_text);
    }
    return auth;
}

// Takes the new record back out after its secret could not be kept; a failure here changes
// nothing about the answer.
void undo_creation(const std::filesystem::path& list_path, const records::AppAgent& created) {
    (void)records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) -> std::expected<void, std::string> {
            std::erase_if(agents, [&](const records::AppAgent& agent) {
                return is_created_membership(agent, created.pubkey, created.relay);
            });
            return {};
        });
}

// Storing alone is not taken as proof: the secret must also load again under the same id and
// pubkey. A failed load and an absent entry give the same error text.
std::expected<void, std::string> store_new_agent_key(const secret::AgentSecretStore& store,
                                                     const std::string& credential_id,
                                                     const secret::AgentKey& key) {
    ZUVO_RETURN_IF_ERROR(store.store_agent_credential(credential_id, key));
    const auto loaded = store.load_agent_credential(credential_id, key.pubkey);
    if (!loaded || !*loaded) {
        return failure(unverified_new_key_text);
    }
    return {};
}

// A load that fails counts as not stored.
bool ported_key_is_stored(const secret::AgentSecretStore& store, const std::string& credential_id,
                          std::string_view pubkey) {
    const auto loaded = store.load_agent_credential(credential_id, pubkey);
    return loaded && *loaded;
}

}  // namespace

std::expected<NewAppAgent, std::string> check_new_agent_fields(std::string_view destination,
                                                               std::string_view owner, std::string_view type,
                                                               secret::AgentKey key, std::string_view name,
                                                               std::optional<std::string> picture,
                                                               std::optional<std::string> about) {
    if (!text::is_lower_hex(owner, 64)) {
        return failure(unsigned_owner_text);
    }
    ZUVO_RETURN_IF_ERROR(check_agent_type(type));
    ZUVO_ASSIGN_OR_RETURN(std::string origin, config::normalize_zuvo_origin(destination));
    ZUVO_ASSIGN_OR_RETURN(std::string trimmed, check_agent_name(name));
    // An unusable picture does not stop the creation; the agent simply has none.
    if (picture && !config::is_valid_picture_url(*picture)) {
        picture.reset();
    }
    return NewAppAgent{.key = std::move(key),
                       .destination = std::move(origin),
                       .owner = std::string(owner),
                       .type = std::string(type),
                       .name = std::move(trimmed),
                       .picture = std::move(picture),
                       .about = std::move(about),
                       .ported = true};
}

std::expected<NewAppAgent, std::string> prepare_app_agent_create(crypto::RandomSource& random,
                                                                 std::string_view destination,
                                                                 std::string_view owner,
                                                                 std::string_view type,
                                                                 std::string_view name) {
    // The key is made before the fields are checked, so a bad field just discards it; nothing has
    // been stored at this point.
    ZUVO_ASSIGN_OR_RETURN(secret::AgentKey key, secret::generate_agent_key(random));
    auto agent =
        check_new_agent_fields(destination, owner, type, std::move(key), name, std::nullopt, std::nullopt);
    // The shared check marks its result as ported, which is wrong for a key generated here. Left
    // set, a failed creation would keep the entry of this key in the store.
    if (agent) {
        agent->ported = false;
    }
    return agent;
}

std::expected<CreatedAppAgent, std::string> create_app_agent(const std::filesystem::path& list_path,
                                                             NewAppAgent agent,
                                                             const std::vector<std::string>& attestation,
                                                             const secret::AgentSecretStore& store) {
    // Done before the list or the store is touched, so a bad attestation leaves nothing to undo.
    ZUVO_ASSIGN_OR_RETURN(std::string auth, checked_owner_authorization(attestation, agent));
    records::AppAgent created;
    created.pubkey = agent.key.pubkey;
    created.relay = agent.destination;
    created.owner = agent.owner;
    created.auth = std::move(auth);
    created.type = agent.type;
    created.name = agent.name;
    created.picture = agent.picture;
    created.about = agent.about;
    const std::string credential_id = config::membership_credential_id(created.pubkey, created.relay);

    // A ported key may already have its secret under this id. It is then neither stored again nor
    // verified again below. If the lookup itself fails, creation ends before the list changes.
    bool already_stored = false;
    if (agent.ported) {
        ZUVO_ASSIGN_OR_RETURN(const auto loaded, store.load_agent_credential(credential_id, created.pubkey));
        already_stored = loaded.has_value();
    }

    // Set as the last step of the change. If the change fails while this is still false, the new
    // record was not handed over for writing; if it is true, the outcome on disk is uncertain.
    bool writing = false;
    const auto listed = records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) -> std::expected<void, std::string> {
            // A ported key is refused if it has a live record on any relay; records marked deleted
            // do not block it.
            if (agent.ported && std::ranges::any_of(agents, [&](const records::AppAgent& kept) {
                    return kept.pubkey == created.pubkey && !kept.deleted;
                })) {
                return failure(agent_already_here_text);
            }
            // Drops an earlier record of the same key and relay, so the membership is listed once.
            // For a ported key only a deleted record can still match here.
            std::erase_if(agents, [&](const records::AppAgent& kept) {
                return is_created_membership(kept, created.pubkey, created.relay);
            });
            agents.push_back(created);
            writing = true;
            return {};
        });
    if (!listed) {
        if (!writing) {
            return std::unexpected(listed.error());
        }
        // The write may have landed even though it reported a failure.
        ZUVO_ASSIGN_OR_RETURN(const auto reread, records::list_app_agents(list_path));
        // The whole record is compared, not just key and relay, so an older record of the same
        // membership is not mistaken for this write. If it is found, creation goes on as if the
        // write had succeeded.
        if (std::ranges::find(reread, created) == reread.end()) {
            return std::unexpected(listed.error());
        }
    }

    if (!already_stored) {
        if (auto stored = store_new_agent_key(store, credential_id, agent.key); !stored) {
            if (agent.ported) {
                // The store may report a failure although the secret is there. If it loads, the
                // creation counts as done and the record stays.
                if (ported_key_is_stored(store, credential_id, created.pubkey)) {
                    return CreatedAppAgent{std::move(created), std::move(agent.key)};
                }
                undo_creation(list_path, created);
            } else if (store.delete_agent_credential(credential_id, created.pubkey)) {
                // Reached only when the delete succeeded. Otherwise the record stays listed, so a
                // secret that may remain in the store still has a record pointing to it.
                undo_creation(list_path, created);
            }
            return std::unexpected(stored.error());
        }
    }
    return CreatedAppAgent{std::move(created), std::move(agent.key)};
}

}  // namespace zuvo::agent_controller::app_agent
