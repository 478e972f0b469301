#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>

#include "agent-controller/records/app_agent_record.hpp"
#include "app/app_agents/app_agent_host.hpp"

// The two blocking steps that every request on a hosted agent's behalf begins with, each on the
// blocking pool: finding the agent's membership of the community, and loading its key through
// the host's key cache.
namespace zuvo::app::app_agents {

using agent_controller::records::AppAgent;

// A membership with the agent's key, shared with the key cache.
struct LoadedAgent {
    AppAgent membership;
    std::shared_ptr<const AgentKey> key;
};

// The agent's live membership of the community (one being removed included). A failed lookup
// also drops the agent's cached key, so a later load reads the store again.
boost::asio::awaitable<std::expected<AppAgent, std::string>> find_app_agent_membership(
    const AppAgentHost& host, boost::asio::any_io_executor blocking, std::string pubkey, std::string relay);

// The membership with its agent's key: the cached one, or the one read from the secret store
// and cached. Each attempt holds the key cache lock; a busy store is tried again after a pause
// without the lock, up to `busy_credential_attempts` in all.
boost::asio::awaitable<std::expected<LoadedAgent, std::string>> load_app_agent_key(
    const AppAgentHost& host, boost::asio::any_io_executor blocking, AppAgent membership);

// Both steps for one agent and community, with copies of the host's handles, on the thread that
// asks: a blocking worker.
class AgentLookup {
public:
    AgentLookup(const AppAgentHost& host, std::string pubkey, std::string relay);
    [[nodiscard]] std::expected<LoadedAgent, std::string> find_and_load() const;

private:
    std::expected<std::filesystem::path, std::string> m_storage;
    std::shared_ptr<AgentKeyCache> m_cache;
    std::shared_ptr<AgentSecretStore> m_store;
    std::string m_pubkey;
    std::string m_relay;
};

// Both steps, one after the other, in one blocking task.
boost::asio::awaitable<std::expected<LoadedAgent, std::string>> find_and_load_app_agent(
    const AppAgentHost& host, boost::asio::any_io_executor blocking, std::string pubkey, std::string relay);

}  // namespace zuvo::app::app_agents
