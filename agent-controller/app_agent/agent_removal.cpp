/*
 * Takes an agent out of its communities in stages recorded as flags in the app agent list, so a
 * later call can resume an interrupted removal. A membership is first marked deleting, by a leave
 * for one community or a delete for the whole agent. The caller then claims the agent through an
 * exclusive lock file and passes that hold to the deletion, which removes credentials from the
 * store before it marks the record deleted. Forgetting finally drops the marked record.
 */
#include "agent-controller/app_agent/agent_removal.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "agent-controller/app_agent/community_agents.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "core/failure.hpp"

namespace zuvo::agent_controller::app_agent {

namespace {

// Relays are compared as exact text, so the origin must already be normalised; callers take it
// from normalize_zuvo_origin, from change_community_agents or from a hold.
bool matches(const records::AppAgent& agent, std::string_view pubkey, std::string_view origin) {
    return agent.pubkey == pubkey && agent.relay == origin;
}

// The leaving membership a hold may claim.
std::expected<records::AppAgent, std::string> find_app_agent_removal(const std::filesystem::path& list_path,
                                                                     std::string_view pubkey,
                                                                     std::string_view origin) {
    const auto agents = records::list_app_agents(list_path);
    if (!agents) {
        return std::unexpected(agents.error());
    }
    const auto found = std::ranges::find_if(*agents, [&](const records::AppAgent& agent) {
        return matches(agent, pubkey, origin) && !agent.deleted;
    });
    if (found == agents->end()) {
        return failure(no_such_agent_text);
    }
    // A claim needs the deleting mark that begin_app_agent_leave or begin_app_agent_delete sets.
    if (!found->deleting) {
        return std::unexpected(found->name + " isn't being removed from that zuvo");
    }
    return *found;
}

}  // namespace

std::expected<void, std::string> begin_app_agent_leave(const std::filesystem::path& list_path,
                                                       std::string_view pubkey, std::string_view community) {
    return change_community_agents(
        list_path, community,
        [&](std::vector<records::AppAgent>& agents,
            const std::string& origin) -> std::expected<void, std::string> {
            // Memberships already leaving don't count as usable. With two live memberships A and
            // B, leaving A is accepted, but leaving B afterwards is refused because A no longer
            // counts.
            const bool another_usable = std::ranges::any_of(agents, [&](const records::AppAgent& agent) {
                return agent.pubkey == pubkey && agent.live() && agent.relay != origin && !agent.deleting;
            });
            const auto found = std::ranges::find_if(agents, [&](const records::AppAgent& agent) {
                return matches(agent, pubkey, origin) && agent.live();
            });
            if (found == agents.end()) {
                return failure(no_such_agent_text);
            }
            // A membership already marked passes even when no other is usable, so repeating an
            // interrupted leave succeeds.
            if (!another_usable && !found->deleting) {
                return failure(last_community_text);
            }
            found->deleting = true;
            return {};
        });
}

// Has no rule about the last membership, so this is how an agent's final community is given up.
// Marking again changes nothing and still succeeds, as long as one record is not yet deleted.
std::expected<void, std::string> begin_app_agent_delete(const std::filesystem::path& list_path,
                                                        std::string_view pubkey) {
    return records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& agents) -> std::expected<void, std::string> {
            bool any = false;
            for (auto& agent : agents) {
                if (agent.pubkey == pubkey && !agent.deleted) {
                    agent.deleting = true;
                    any = true;
                }
            }
            if (!any) {
                return failure(no_such_agent_text);
            }
            return {};
        });
}

std::expected<AppAgentRemovalHold, std::string> hold_app_agent_removal(const std::filesystem::path& list_path,
                                                                       std::string_view pubkey,
                                                                       std::string_view community) {
    const auto origin = config::normalize_zuvo_origin(community);
    if (!origin) {
        return std::unexpected(origin.error());
    }
    // Looking before touching the disk means that an unknown agent leaves no folder or lock file
    // behind. It also supplies the name for the message about a held lock.
    const auto first = find_app_agent_removal(list_path, pubkey, *origin);
    if (!first) {
        return std::unexpected(first.error());
    }
    // A bare file name as the list path has no folder in which to put the lock files.
    if (!list_path.has_parent_path()) {
        return failure(records::invalid_list_storage_text);
    }
    const auto removals = list_path.parent_path() / "removals";
    std::error_code error;
    std::filesystem::create_directories(removals, error);
    if (error) {
        return failure(records::list_storage_not_created_text);
    }
    // The file is named by the public key alone, so removals of two memberships of one agent
    // exclude each other.
    auto claim = platform::LockFile::open(removals / (std::string(first->pubkey) + ".lock"));
    if (!claim) {
        return failure(records::list_lock_not_opened_text);
    }
    if (const auto locked = claim->try_lock(platform::LockMode::Exclusive); !locked) {
        if (locked.error().kind == platform::LockErrorKind::Held) {
            return std::unexpected(first->name +
                                   " is being removed in another copy of the app. Try again once it's done.");
        }
        return failure(records::list_not_locked_text);
    }
    // Another copy may have finished the removal between the first look and the lock, so the
    // membership is read again and only this second answer is used for the hold.
    const auto again = find_app_agent_removal(list_path, pubkey, *origin);
    if (!again) {
        return std::unexpected(again.error());
    }
    return AppAgentRemovalHold{.pubkey = again->pubkey, .community = *origin, .claim = std::move(*claim)};
}

std::expected<void, std::string> delete_app_agent(const std::filesystem::path& list_path,
                                                  const AppAgentRemovalHold& hold,
                                                  const secret::AgentSecretStore& store) {
    // Stays held until the function returns, covering both the credential deletions and the list
    // change. The memberships lock is taken inside it by change_app_agents; code needing both must
    // keep that order or risk a deadlock.
    const auto key_lock = records::lock_agent_identities(list_path, records::key_lock_extension);
    if (!key_lock) {
        return std::unexpected(key_lock.error());
    }
    const auto agents = records::list_app_agents(list_path);
    if (!agents) {
        return std::unexpected(agents.error());
    }
    const auto& pubkey = hold.pubkey;
    const auto& origin = hold.community;
    const auto membership = std::ranges::find_if(*agents, [&](const records::AppAgent& agent) {
        return matches(agent, pubkey, origin) && !agent.deleted;
    });
    // A membership that is gone or already marked deleted counts as done, so repeating the call
    // succeeds.
    if (membership == agents->end()) {
        return {};
    }
    const bool last = std::ranges::none_of(*agents, [&](const records::AppAgent& agent) {
        return agent.pubkey == pubkey && agent.relay != origin && agent.live();
    });
    // These pointers refer into the agents vector read above, which must stay unchanged until the
    // loop over them ends.
    std::vector<const records::AppAgent*> doomed;
    std::set<std::string> pending_relays;
    // Once the last live membership goes, unfinished joins go with it, or their credentials would
    // outlive the agent. While another live membership exists, only the credential of the held one
    // is deleted.
    if (last) {
        for (const auto& agent : *agents) {
            if (agent.pubkey == pubkey && agent.relay != origin && agent.joining && !agent.deleted) {
                doomed.push_back(&agent);
                pending_relays.insert(agent.relay);
            }
        }
    }
    doomed.push_back(&*membership);
    // Credentials go before the list changes. If the store fails, the records are still there, so
    // a retry finds the same memberships; marking them first would lose track of the remaining
    // secrets.
    for (const auto* agent : doomed) {
        const auto credential_id = config::membership_credential_id(agent->pubkey, agent->relay);
        if (auto deleted = store.delete_agent_credential(credential_id, agent->pubkey); !deleted) {
            return deleted;
        }
    }
    return records::change_app_agents(
        list_path, [&](std::vector<records::AppAgent>& current) -> std::expected<void, std::string> {
            // The list is read afresh here, so joins are matched by relay instead of by the
            // earlier pointers. A join to a relay that was not pending at the first read is kept,
            // since its credential was not deleted.
            std::erase_if(current, [&](const records::AppAgent& agent) {
                return agent.pubkey == pubkey && agent.joining && pending_relays.contains(agent.relay);
            });
            const auto found = std::ranges::find_if(current, [&](const records::AppAgent& agent) {
                return matches(agent, pubkey, origin) && !agent.deleted;
            });
            if (found != current.end()) {
                // The record stays as a deleted entry until forget_app_agent drops it.
                found->deleted = true;
            }
            return {};
        });
}

std::expected<void, std::string> forget_app_agent(const std::filesystem::path& list_path,
                                                  std::string_view pubkey, std::string_view community) {
    return change_community_agents(list_path, community,
                                   [&](std::vector<records::AppAgent>& agents,
                                       const std::string& origin) -> std::expected<void, std::string> {
                                       // Needs the deleted mark, so a live or leaving membership
                                       // of the same community survives a premature call.
                                       std::erase_if(agents, [&](const records::AppAgent& agent) {
                                           return matches(agent, pubkey, origin) && agent.deleted;
                                       });
                                       return {};
                                   });
}

}  // namespace zuvo::agent_controller::app_agent
