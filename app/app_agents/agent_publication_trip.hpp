#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/agent_key_loading.hpp"
#include "core/crypto/event.hpp"
#include "core/json/written_json.hpp"

// A publication for a hosted agent in one trip to the blocking pool: the worker finds the
// membership, loads the key, builds and signs the event and its authorisation, and starts the
// post, so that the command's thread is woken once, by the relay's answer. The steps, their order
// and their failure texts are those of find_and_load_app_agent, the event's builder and
// publish_agent_event one after the other.
namespace zuvo::app::app_agents {

// Builds and signs the event for the loaded agent, on the worker.
using AgentEventBuilder = std::move_only_function<std::expected<crypto::SignedEvent, std::string>(
    const LoadedAgent& agent, const agent_controller::secret::AgentSources& sources)>;

// The published event's compact JSON, keys in order, once the relay accepted it. A worker that
// fails gives "Native credential operation failed". Cancelling the awaiting coroutine cancels the
// post, or keeps it from starting.
boost::asio::awaitable<std::expected<json::WrittenJson, std::string>> sign_and_publish_agent_event(
    boost::asio::any_io_executor blocking, std::shared_ptr<AgentHttpClient> client, AgentLookup lookup,
    AgentEventBuilder build);

}  // namespace zuvo::app::app_agents
