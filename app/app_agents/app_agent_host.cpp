/*
 * Keeps the removal holds of this process and builds the host that the agent commands share. A
 * removal reads the generation first, takes its hold, then records it with that number; a page
 * load in between raises the generation, so the late hold is turned away. The table's mutex covers
 * the generation and the holds together, which is what makes that check reliable.
 */
#include "app/app_agents/app_agent_host.hpp"

#include <utility>

#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/context/application_context.hpp"

namespace zuvo::app::app_agents {

// The number is only a ticket to pass back later; it may be outdated as soon as the lock is
// released, which is why record compares it again.
std::uint64_t RemovalHoldTable::generation() const {
    const std::lock_guard lock(m_mutex);
    return m_generation;
}

std::expected<void, std::string> RemovalHoldTable::record(AppAgentRemovalHold hold,
                                                          std::uint64_t generation_seen) {
    const std::lock_guard lock(m_mutex);
    // With generation 4 read before the hold was taken, a page load makes it 5 and the comparison
    // fails. The hold was passed by value, so returning here destroys it, which closes it.
    if (m_generation != generation_seen) {
        return std::unexpected(std::string(reloaded_during_removal_text));
    }
    // Copied before the hold is moved, since the map needs the key and the hold at once.
    std::string agent = hold.pubkey;
    m_holds.insert_or_assign(std::move(agent), std::move(hold));
    return {};
}

// Fills a temporary membership with just the two fields compared, so that holds follow the same
// matching rule as stored memberships instead of a plain text comparison of their own.
bool RemovalHoldTable::hold_matches(const AppAgentRemovalHold& hold, std::string_view pubkey,
                                    std::string_view relay) {
    agent_controller::records::AppAgent held;
    held.pubkey = hold.pubkey;
    held.relay = hold.community;
    return agent_controller::records::app_agent_matches(held, pubkey, relay);
}

// There is at most one hold per agent, so the relay check protects a newer hold for another
// community from a late release of the older one.
void RemovalHoldTable::release(std::string_view pubkey, std::string_view relay) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_holds.find(pubkey);
    if (found != m_holds.end() && hold_matches(found->second, pubkey, relay)) {
        m_holds.erase(found);
    }
}

void RemovalHoldTable::release_all() {
    const std::lock_guard lock(m_mutex);
    // Raised even when the table is empty, because a removal may be taking its hold right now and
    // must be refused when it comes to record it.
    ++m_generation;
    m_holds.clear();
}

bool RemovalHoldTable::empty() const {
    const std::lock_guard lock(m_mutex);
    return m_holds.empty();
}

// The exact length rules out anything between the two parts: the suffix has 10 characters, so a
// 12-character application identifier needs exactly 22, and one with ".beta" in the middle fails
// although both ends match.
bool is_no_legacy_build(std::string_view running_identifier) {
    constexpr std::string_view suffix = ".no-legacy";
    return running_identifier.size() == context::application_identifier.size() + suffix.size() &&
           running_identifier.starts_with(context::application_identifier) &&
           running_identifier.ends_with(suffix);
}

AppAgentHost upgrade_saved_agent_identities(
    std::expected<std::filesystem::path, std::string> agent_storage_file,
    std::expected<AgentControllerInput, std::string> controller_input, bool no_legacy,
    AgentControllerServices& controller, std::ostream& warnings) {
    // Starts as an error and becomes a path only if the storage file has a parent folder:
    // "/data/agents/identities.json" gives "/data/agents/hosts", while a bare "identities.json"
    // keeps the invalid storage text.
    std::expected<std::filesystem::path, std::string> hosts_folder = std::unexpected(
        agent_storage_file ? std::string(invalid_agent_storage_text) : agent_storage_file.error());
    if (agent_storage_file) {
        if (agent_storage_file->has_parent_path()) {
            hosts_folder = agent_storage_file->parent_path() / "hosts";
        }
        // Runs before the host exists, so no command can read the memberships ahead of the
        // upgrade.
        if (const auto refreshed = controller.refresh_app_agents(*agent_storage_file); !refreshed) {
            warnings << "Saved agent identities were not upgraded: " << refreshed.error() << "\n";
        }
    }
    auto secret_store = controller.new_os_secret_store();
    // The storage result is moved only here, after the hosts folder and the refresh have used it.
    // An error in it is kept in the host, and commands report it when they need the path.
    return AppAgentHost(std::move(agent_storage_file), std::move(controller_input), std::move(secret_store),
                        std::make_shared<AgentHostingRecord>(std::move(hosts_folder), no_legacy));
}

void app_agent_host_release_all(const AppAgentHost& host) {
    host.removal_holds()->release_all();
}

// The host is const, yet a first request can add a lock: constness covers the host's pointer, not
// the shared table behind it.
std::shared_ptr<OperationLock> agent_operation_lock(const AppAgentHost& host, std::string_view pubkey) {
    return host.operation_locks()->lock_for(pubkey);
}

}  // namespace zuvo::app::app_agents
