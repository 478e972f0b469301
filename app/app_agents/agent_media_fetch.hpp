#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <string_view>

#include "agent-controller/records/app_agent_record.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "app/records/app_agent_answers.hpp"

namespace zuvo::app::app_agents {

class AgentHttpClient;

// Fetches one media file of the agent's own community under the agent's key, streaming it
// through its SHA-256 and the 500 MiB cap into a temporary file of this user's media folder, and
// moves it onto its name there once it proved to be the file the URL names. A failure leaves no
// file behind.
boost::asio::awaitable<std::expected<records::AgentMedia, std::string>> fetch_agent_media(
    AgentHttpClient& client, const agent_controller::records::AppAgent& membership,
    const agent_controller::secret::AgentKey& key, std::string url);

}  // namespace zuvo::app::app_agents
