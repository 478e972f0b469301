/*
 * Finds a hosted agent's membership and loads its secret key, on blocking workers. The coroutines
 * pack copies of the host's handles into a task and pass it to `run_agent_operation`; the plain
 * functions above them do the work. They share the host's key cache, which a successful load fills
 * and a failed lookup empties for that agent. The lookup comes first, so a cached key isn't handed
 * out for a membership that can't be found.
 */
#include "app/app_agents/agent_key_loading.hpp"

#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "agent-controller/secret/agent_secret_store.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::app_agents {
namespace {

using SharedKey = std::shared_ptr<const AgentKey>;

// One attempt under the key cache lock.
std::expected<SharedKey, std::string> cached_or_opened_key(AgentKeyCache& cache, const AppAgent& membership,
                                                           const AgentSecretStore& store) {
    // The search and the opening happen under one lock, so two requests for the same agent don't
    // both open the store.
    return cache.with_keys([&](AgentKeyCache::Keys& keys) -> std::expected<SharedKey, std::string> {
        if (const auto cached = keys.find(membership.pubkey); cached != keys.end()) {
            return cached->second;
        }
        // A failure leaves the lambda here and nothing is cached, so the next attempt asks the
        // store again.
        ZUVO_ASSIGN_OR_RETURN(auto opened,
                              agent_controller::secret::open_agent_secret_key(membership, store));
        // Shared, so a request already using the key keeps it alive after the cache drops its
        // entry.
        auto key = std::make_shared<const AgentKey>(std::move(opened));
        keys.insert_or_assign(membership.pubkey, key);
        return key;
    });
}

// The lookup; a failed one drops the agent's cached key.
std::expected<AppAgent, std::string> looked_up_membership(
    const std::expected<std::filesystem::path, std::string>& storage, AgentKeyCache& cache,
    const std::string& pubkey, const std::string& relay) {
    // Without a storage path no lookup takes place, and the cached key stays.
    ZUVO_ASSIGN_OR_RETURN(const auto& list_path, storage);
    auto found = agent_controller::app_agent::find_app_agent(list_path, pubkey, relay);
    if (!found) {
        cache.with_keys([&](AgentKeyCache::Keys& keys) {
            if (const auto cached = keys.find(pubkey); cached != keys.end()) {
                keys.erase(cached);
            }
        });
    }
    return found;
}

// The key load, retried while the store is busy; the lock is not held during a pause.
std::expected<LoadedAgent, std::string> loaded_agent(AgentKeyCache& cache, const AgentSecretStore& store,
                                                     AppAgent membership) {
    // Each attempt starts with the cache again, so a key that another request loaded during the
    // pause is found there.
    ZUVO_ASSIGN_OR_RETURN(auto key, retry_while_credentials_busy(
                                        [&] { return cached_or_opened_key(cache, membership, store); }));
    // The membership is moved only now, because the attempts above read it by reference.
    return LoadedAgent{std::move(membership), std::move(key)};
}

}  // namespace

boost::asio::awaitable<std::expected<AppAgent, std::string>> find_app_agent_membership(
    const AppAgentHost& host, boost::asio::any_io_executor blocking, std::string pubkey, std::string relay) {
    // The task owns its copies, so it does not depend on `host` while it runs. `host` is a
    // reference, though, and a coroutine of this kind starts only when awaited: it must live until
    // then.
    auto finding = [storage = host.agent_storage_file(), cache = host.key_cache(), pubkey = std::move(pubkey),
                    relay = std::move(relay)] {
        return looked_up_membership(storage, *cache, pubkey, relay);
    };
    auto operation = run_agent_operation(std::move(blocking), std::move(finding));
    co_return co_await std::move(operation);
}

boost::asio::awaitable<std::expected<LoadedAgent, std::string>> load_app_agent_key(
    const AppAgentHost& host, boost::asio::any_io_executor blocking, AppAgent membership) {
    // Mutable because the membership is moved out of the task, which makes it good for a single
    // run.
    auto loading = [cache = host.key_cache(), store = host.secret_store(),
                    membership = std::move(membership)]() mutable {
        return loaded_agent(*cache, *store, std::move(membership));
    };
    auto operation = run_agent_operation(std::move(blocking), std::move(loading));
    co_return co_await std::move(operation);
}

AgentLookup::AgentLookup(const AppAgentHost& host, std::string pubkey, std::string relay)
    : m_storage(host.agent_storage_file()),
      m_cache(host.key_cache()),
      m_store(host.secret_store()),
      m_pubkey(std::move(pubkey)),
      m_relay(std::move(relay)) {}

// Blocks the calling thread, pauses for a busy store included, so it belongs on a blocking worker.
// Being const, it copies the stored names and can be called again.
std::expected<LoadedAgent, std::string> AgentLookup::find_and_load() const {
    ZUVO_ASSIGN_OR_RETURN(auto membership, looked_up_membership(m_storage, *m_cache, m_pubkey, m_relay));
    return loaded_agent(*m_cache, *m_store, std::move(membership));
}

boost::asio::awaitable<std::expected<LoadedAgent, std::string>> find_and_load_app_agent(
    const AppAgentHost& host, boost::asio::any_io_executor blocking, std::string pubkey, std::string relay) {
    // One trip to the blocking pool for both steps: a warm request pays for one hand-over only.
    auto both = [lookup = AgentLookup(host, std::move(pubkey), std::move(relay))] {
        return lookup.find_and_load();
    };
    auto operation = run_agent_operation(std::move(blocking), std::move(both));
    co_return co_await std::move(operation);
}

}  // namespace zuvo::app::app_agents
