#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent-controller/app_agent/agent_removal.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/app_agents/operation_locks.hpp"
#include "platform/lock_file.hpp"

namespace zuvo::app::app_agents {

using agent_controller::app_agent::AppAgentRemovalHold;
using agent_controller::secret::AgentKey;
using agent_controller::secret::AgentSecretStore;

inline constexpr std::string_view invalid_agent_storage_text = "Invalid agent storage";
inline constexpr std::string_view reloaded_during_removal_text =
    "The app reloaded while it was being removed";
inline constexpr std::string_view removal_not_held_text = "Its removal from that zuvo isn't held by this app";

// What the host of the agents kept on this device needs of the agent controller.
class AgentControllerServices {
public:
    virtual ~AgentControllerServices() = default;
    // Brings the saved memberships beside the agent storage file up to date; a file already in
    // the current form is not written.
    virtual std::expected<void, std::string> refresh_app_agents(
        const std::filesystem::path& agent_storage_file) = 0;
    virtual std::shared_ptr<AgentSecretStore> new_os_secret_store() = 0;
};

// Where the agent controller keeps its registry, as the setup step hands it over.
struct AgentControllerInput {
    std::filesystem::path agents_file;
    std::filesystem::path legacy_library_folder;
    bool no_legacy = false;
};

// The removal holds of this process, keyed by the agent's public key text. A page load drops
// them all and moves the generation on, so a hold taken before the load cannot land after it.
class RemovalHoldTable {
public:
    [[nodiscard]] std::uint64_t generation() const;
    // Keeps the hold under its agent (closing one it replaces) only when no page load happened
    // since `generation_seen` was read; otherwise the hold is closed.
    std::expected<void, std::string> record(AppAgentRemovalHold hold, std::uint64_t generation_seen);
    // Closes the agent's hold when it is for that community; anything else does nothing.
    void release(std::string_view pubkey, std::string_view relay);
    // Moves the generation on and removes every hold, closing its claim.
    void release_all();
    [[nodiscard]] bool empty() const;

    // Runs `work` on the agent's hold for the community under the table's lock, which keeps a page
    // load out until it ends; the hold stays stored whatever `work` answers.
    template <typename Work>
    std::expected<void, std::string> with_matching_hold(std::string_view pubkey, std::string_view relay,
                                                        std::uint64_t generation_seen, Work work) {
        const std::lock_guard lock(m_mutex);
        if (m_generation != generation_seen) {
            return std::unexpected(std::string(reloaded_during_removal_text));
        }
        const auto found = m_holds.find(pubkey);
        if (found == m_holds.end() || !hold_matches(found->second, pubkey, relay)) {
            return std::unexpected(std::string(removal_not_held_text));
        }
        return work(found->second);
    }

private:
    static bool hold_matches(const AppAgentRemovalHold& hold, std::string_view pubkey,
                             std::string_view relay);

    mutable std::mutex m_mutex;
    std::map<std::string, AppAgentRemovalHold, std::less<>> m_holds;
    std::uint64_t m_generation = 0;
};

// The keys of hosted agents loaded in this process, by public key. Its mutex is the key cache
// lock, which creating, joining, deleting and key loading hold for their whole controller call.
class AgentKeyCache {
public:
    using Keys = std::map<std::string, std::shared_ptr<const AgentKey>, std::less<>>;

    template <typename Work>
    auto with_keys(Work work) {
        const std::lock_guard lock(m_mutex);
        return work(m_keys);
    }

private:
    std::mutex m_mutex;
    Keys m_keys;
};

// What claiming an agent for this device and releasing it work on: the folder of the claim
// files (or why there is none), the open claims by agent key, and the build's no-legacy mark.
class AgentHostingRecord {
public:
    AgentHostingRecord(std::expected<std::filesystem::path, std::string> hosts_folder, bool no_legacy)
        : m_hosts_folder(std::move(hosts_folder)), m_no_legacy(no_legacy) {}

    [[nodiscard]] const std::expected<std::filesystem::path, std::string>& hosts_folder() const {
        return m_hosts_folder;
    }
    [[nodiscard]] bool no_legacy() const { return m_no_legacy; }

    // The claim files kept open, under their lock.
    template <typename Work>
    auto with_claims(Work work) {
        const std::lock_guard lock(m_mutex);
        return work(m_claims);
    }

private:
    const std::expected<std::filesystem::path, std::string> m_hosts_folder;
    const bool m_no_legacy;
    std::mutex m_mutex;
    std::unordered_map<std::string, platform::LockFile> m_claims;
};

// The managed state through which the commands for agents hosted on this device reach their
// storage, their credentials and their bookkeeping of this process. Its parts are shared, so
// tasks may keep them past a command.
class AppAgentHost {
public:
    AppAgentHost(std::expected<std::filesystem::path, std::string> agent_storage_file,
                 std::expected<AgentControllerInput, std::string> controller_input,
                 std::shared_ptr<AgentSecretStore> secret_store, std::shared_ptr<AgentHostingRecord> hosting)
        : m_agent_storage_file(std::move(agent_storage_file)),
          m_controller_input(std::move(controller_input)),
          m_secret_store(std::move(secret_store)),
          m_key_cache(std::make_shared<AgentKeyCache>()),
          m_removal_holds(std::make_shared<RemovalHoldTable>()),
          m_hosting(std::move(hosting)),
          m_operation_locks(std::make_shared<KeyedOperationLocks>()) {}

    // "identities.json" of the local agent storage folder, or why that folder is unknown.
    [[nodiscard]] const std::expected<std::filesystem::path, std::string>& agent_storage_file() const {
        return m_agent_storage_file;
    }
    [[nodiscard]] const std::expected<AgentControllerInput, std::string>& controller_input() const {
        return m_controller_input;
    }
    [[nodiscard]] const std::shared_ptr<AgentSecretStore>& secret_store() const { return m_secret_store; }
    [[nodiscard]] const std::shared_ptr<AgentKeyCache>& key_cache() const { return m_key_cache; }
    [[nodiscard]] const std::shared_ptr<RemovalHoldTable>& removal_holds() const { return m_removal_holds; }
    [[nodiscard]] const std::shared_ptr<AgentHostingRecord>& hosting() const { return m_hosting; }
    [[nodiscard]] const std::shared_ptr<KeyedOperationLocks>& operation_locks() const {
        return m_operation_locks;
    }

private:
    std::expected<std::filesystem::path, std::string> m_agent_storage_file;
    std::expected<AgentControllerInput, std::string> m_controller_input;
    std::shared_ptr<AgentSecretStore> m_secret_store;
    std::shared_ptr<AgentKeyCache> m_key_cache;
    std::shared_ptr<RemovalHoldTable> m_removal_holds;
    std::shared_ptr<AgentHostingRecord> m_hosting;
    std::shared_ptr<KeyedOperationLocks> m_operation_locks;
};

// Whether the running build keeps no older storage: its identifier is the application
// identifier followed by ".no-legacy".
bool is_no_legacy_build(std::string_view running_identifier);

// Builds the host once at start-up, bringing the saved memberships up to date first. Never
// fails: a failed upgrade is one line on `warnings` and the host is built all the same.
AppAgentHost upgrade_saved_agent_identities(
    std::expected<std::filesystem::path, std::string> agent_storage_file,
    std::expected<AgentControllerInput, std::string> controller_input, bool no_legacy,
    AgentControllerServices& controller, std::ostream& warnings);

// What a load of the main page does to the host: every removal hold goes.
void app_agent_host_release_all(const AppAgentHost& host);

// The agent's operation lock, made on first request and kept until exit.
std::shared_ptr<OperationLock> agent_operation_lock(const AppAgentHost& host, std::string_view pubkey);

}  // namespace zuvo::app::app_agents
