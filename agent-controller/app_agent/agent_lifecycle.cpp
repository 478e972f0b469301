/*
 * Adds an agent to further communities and edits its records in the app's agent list file. One
 * agent is one public key with a record for each community origin, so a lookup needs both. Edits
 * run as callbacks that receive the list's records, and refusals come back as display text.
 * Joining has a fixed order: the new record is written as joining, the secret is copied and loaded
 * back, then the joining flag is cleared. Picture and profile belong to one live membership, while
 * name and type are set on each record of the agent that is not deleted.
 */
#include "agent-controller/app_agent/agent_lifecycle.hpp"

#include <algorithm>

#include "agent-controller/app_agent/agent_name.hpp"
#include "agent-controller/app_agent/agent_removal.hpp"
#include "agent-controller/app_agent/community_agents.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"

namespace zuvo::agent_controller::app_agent {

namespace {

// The origin is compared as plain text, so the public functions here normalize a community
// address, or get its origin handed to their callback, before they ask.
bool is_membership(const records::AppAgent& agent, std::string_view pubkey, std::string_view origin) {
    return agent.pubkey == pubkey && agent.relay == origin;
}

// The iterator points into the given vector and is valid until that vector is changed; end() means
// there is no live record.
std::vector<records::AppAgent>::iterator live_membership(std::vector<records::AppAgent>& agents,
                                                         std::string_view pubkey, std::string_view origin) {
    return std::ranges::find_if(agents, [&](const records::AppAgent& agent) {
        return is_membership(agent, pubkey, origin) && agent.live();
    });
}

// Removes the destination's record again after its secret could not be stored.
void undo_join(const std::filesystem::path& list_path, const secret::AgentSecretStore& store,
               std::string_view pubkey, const std::string& destination) {
    // The secret goes first. If it cannot be deleted, the joining record stays in the list, so the
    // remaining secret still has a record that names its community.
    if (!store.delete_agent_credential(config::membership_credential_id(pubkey, destination), pubkey)) {
        return;
    }
    (void)records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) -> std::expected<void, std::string> {
            // The joining flag is part of the test, so a record of the same community that is no
            // longer joining is kept.
            std::erase_if(agents, [&](const records::AppAgent& agent) {
                return is_membership(agent, pubkey, destination) && agent.joining;
            });
            return {};
        });
}

// Makes sure the secret can be loaded under the new credential id. The same call that finds an
// existing copy also proves a fresh one, so success means a load returned a key.
std::expected<void, std::string> copy_secret(const secret::AgentSecretStore& store,
                                             const std::string& credential_id, const secret::AgentKey& key) {
    // A copy that already loads for this public key is kept and not written again. A failed load
    // does not end the join here; the store below is tried instead.
    auto present = store.load_agent_credential(credential_id, key.pubkey);
    if (present && *present) {
        return {};
    }
    if (auto stored = store.store_agent_credential(credential_id, key); !stored) {
        return stored;
    }
    // A store that reports success is not taken as proof. The join goes on after the key has been
    // loaded back, since the source membership is not consulted again for it.
    auto loaded = store.load_agent_credential(credential_id, key.pubkey);
    if (!loaded || !*loaded) {
        return failure(unverified_joined_key_text);
    }
    return {};
}

// Sets one text of every record of the agent that is not deleted, in every community and
// whatever else its flags say.
std::expected<void, std::string> set_on_kept_records(const std::filesystem::path& list_path,
                                                     std::string_view pubkey,
                                                     std::string records::AppAgent::*member,
                                                     const std::string& value) {
    return records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) -> std::expected<void, std::string> {
            bool any = false;
            for (auto& agent : agents) {
                if (agent.pubkey == pubkey && !agent.deleted) {
                    agent.*member = value;
                    any = true;
                }
            }
            // Without a single kept record the caller gets an error, so a rename of an unknown or
            // wholly deleted agent does not look like a success.
            if (!any) {
                return failure(no_such_agent_text);
            }
            return {};
        });
}

}  // namespace

std::expected<void, std::string> check_agent_type(std::string_view type) {
    // The size counts bytes, so 256 ASCII letters pass but 129 characters of two bytes each, 258
    // bytes, do not.
    if (type.empty() || type.size() > 256) {
        return failure(agent_type_text);
    }
    return {};
}

std::expected<records::AppAgent, std::string> find_app_agent(const std::filesystem::path& list_path,
                                                             std::string_view pubkey,
                                                             std::string_view community) {
    // Stored relays are compared with the normalized origin, so differently written addresses of
    // one community can find the same record.
    const auto origin = config::normalize_zuvo_origin(community);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    auto agents = records::list_app_agents(list_path);
    if (!agents) {
        return std::unexpected(agents.error());
    }
    const auto found = live_membership(*agents, pubkey, *origin);
    if (found == agents->end()) {
        return failure(no_such_agent_text);
    }
    return *found;
}

// Inputs are checked first, then the source secret is opened, so a bad address, picture or key
// fails before the list is changed. Two list changes follow with the secret copy between them. The
// caller gets the finished record.
std::expected<records::AppAgent, std::string> join_app_agent(const std::filesystem::path& list_path,
                                                             std::string_view pubkey, std::string_view from,
                                                             std::string_view destination,
                                                             const std::optional<std::string>& picture,
                                                             const secret::AgentSecretStore& store) {
    const auto source_origin = config::normalize_zuvo_origin(from);
    if (!source_origin) {
        return std::unexpected(source_origin.error());
    }
    const auto target = config::normalize_zuvo_origin(destination);
    if (!target) {
        return std::unexpected(target.error());
    }
    if (picture && !config::is_valid_picture_url(*picture)) {
        return failure(invalid_picture_text);
    }
    // Held until the function returns, so the steps from reading the source to clearing the
    // joining flag happen under one key lock.
    const auto key_lock = records::lock_agent_identities(list_path, records::key_lock_extension);
    if (!key_lock) {
        return std::unexpected(key_lock.error());
    }
    const auto source = find_app_agent(list_path, pubkey, *source_origin);
    if (!source) {
        return std::unexpected(source.error());
    }
    const auto key = secret::open_agent_secret_key(*source, store);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto added = records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) -> std::expected<void, std::string> {
            // The source is looked up again inside the change, because the first lookup read the
            // list without its lock and the record may have gone or changed since.
            const auto from_record = live_membership(agents, pubkey, *source_origin);
            if (from_record == agents.end()) {
                return failure(no_such_agent_text);
            }
            if (from_record->deleting) {
                return std::unexpected(from_record->name + " is being deleted");
            }
            // A live record at the destination is refused, also when it is being deleted; the text
            // tells the two cases apart.
            if (const auto there = live_membership(agents, pubkey, *target); there != agents.end()) {
                return std::unexpected(there->name + (there->deleting ? " is still leaving that zuvo"
                                                                      : " is already in that zuvo"));
            }
            // Copied before the erase and push_back below, since both can invalidate from_record.
            records::AppAgent joined = *from_record;
            joined.relay = *target;
            joined.picture = picture;
            // The stored profile was published for the source community, so the new membership
            // starts without one.
            joined.profile.reset();
            // Home remembers the first community. An agent of A without a home that joins B gets
            // home A; if it then joins C from B, it still gets A. When it joins A again from B,
            // home equals the destination and is cleared.
            joined.home = from_record->home ? from_record->home : std::optional(from_record->relay);
            if (joined.home == *target) {
                joined.home.reset();
            }
            joined.deleted = false;
            joined.deleting = false;
            joined.joining = true;
            // A live record was refused above, so what is erased here are records of this
            // membership that are no longer live. This leaves one record for the agent at the
            // destination.
            std::erase_if(agents, [&](const records::AppAgent& agent) {
                return is_membership(agent, pubkey, *target);
            });
            agents.push_back(std::move(joined));
            return {};
        });
    if (!added) {
        return std::unexpected(added.error());
    }
    if (auto copied = copy_secret(store, config::membership_credential_id(pubkey, *target), *key); !copied) {
        undo_join(list_path, store, pubkey, *target);
        return std::unexpected(copied.error());
    }
    // Set inside the callback, so after a failed change it tells whether the callback refused or
    // had finished its edit.
    std::optional<records::AppAgent> finished;
    auto written = records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) -> std::expected<void, std::string> {
            // Searched without asking for live(), since the record wanted here still carries the
            // joining flag.
            const auto found = std::ranges::find_if(agents, [&](const records::AppAgent& agent) {
                return is_membership(agent, pubkey, *target);
            });
            // A removal may have happened while the secret was copied. Clearing the flag
            // regardless would hand out a membership that was taken away.
            if (found == agents.end() || found->deleted || !found->joining) {
                return failure(removed_while_joining_text);
            }
            found->joining = false;
            finished = *found;
            return {};
        });
    if (written) {
        return std::move(*finished);
    }
    // The edit was made but the change reported an error. If the list now shows a live record, the
    // join did take effect and that record is returned; otherwise the error stands.
    if (finished) {
        if (auto again = find_app_agent(list_path, pubkey, *target)) {
            return again;
        }
    }
    return std::unexpected(written.error());
}

std::expected<void, std::string> set_app_agent_picture(const std::filesystem::path& list_path,
                                                       std::string_view pubkey, std::string_view community,
                                                       const std::optional<std::string>& picture) {
    if (picture && !config::is_valid_picture_url(*picture)) {
        return failure(invalid_picture_text);
    }
    return change_community_agents(list_path, community,
                                   [&](std::vector<records::AppAgent>& agents,
                                       const std::string& origin) -> std::expected<void, std::string> {
                                       const auto found = live_membership(agents, pubkey, origin);
                                       if (found == agents.end()) {
                                           return failure(no_such_agent_text);
                                       }
                                       // An empty optional is assigned as well, which is how a
                                       // picture is cleared.
                                       found->picture = picture;
                                       return {};
                                   });
}

std::expected<void, std::string> set_app_agent_type(const std::filesystem::path& list_path,
                                                    std::string_view pubkey, std::string_view type) {
    ZUVO_RETURN_IF_ERROR(check_agent_type(type));
    return set_on_kept_records(list_path, pubkey, &records::AppAgent::type, std::string(type));
}

std::expected<void, std::string> rename_app_agent(const std::filesystem::path& list_path,
                                                  std::string_view pubkey, std::string_view name) {
    // Checked before the list is touched, and the trimmed text is what gets stored.
    ZUVO_ASSIGN_OR_RETURN(std::string trimmed, check_agent_name(name));
    return set_on_kept_records(list_path, pubkey, &records::AppAgent::name, std::move(trimmed));
}

std::expected<void, std::string> mark_agent_profile_published(const std::filesystem::path& list_path,
                                                              std::string_view pubkey,
                                                              std::string_view community,
                                                              const records::Published& published) {
    return change_community_agents(
        list_path, community,
        [&](std::vector<records::AppAgent>& agents,
            const std::string& origin) -> std::expected<void, std::string> {
            const auto found = live_membership(agents, pubkey, origin);
            if (found == agents.end()) {
                return failure(no_such_agent_text);
            }
            // Late reports cannot move the profile back: with 100 stored, a report stamped 90 or
            // 100 changes nothing and 101 replaces it.
            if (!found->profile || found->profile->created_at < published.created_at) {
                found->profile = published;
            }
            return {};
        });
}

}  // namespace zuvo::agent_controller::app_agent
