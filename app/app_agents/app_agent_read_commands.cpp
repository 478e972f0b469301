/*
 * Reads from a relay on behalf of an agent and makes Git credentials with the agent's key. The
 * commands check their arguments, find the membership and load its key through
 * find_and_load_app_agent, and then use both. The query and the profile search post a JSON body
 * and leave the answer to judged_read, which separates refusals, unreadable bodies and results.
 * The Git command posts nothing and builds its answer from the key and the clock.
 */
#include <string>
#include <utility>
#include <vector>

#include "agent-controller/app_agent/agent_authorizations.hpp"
#include "agent-controller/app_agent/relay_urls.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/agent_key_loading.hpp"
#include "app/app_agents/agent_relay_answers.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/relay/client/relay_authorization.hpp"
#include "core/expected_macros.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::app_agents {
namespace {

constexpr std::size_t read_filter_limit = 8;
constexpr std::string_view filter_count_text = "Agents read with one to eight filters";
constexpr std::string_view invalid_read_text = "Invalid agent read";
// The refusal prefixes end in a colon and a space because judged_read appends the relay's text
// directly.
constexpr std::string_view read_refused_prefix = "The zuvo refused the agent read: ";
constexpr std::string_view invalid_search_text = "Invalid profile search";
constexpr std::string_view search_refused_prefix = "The zuvo refused the profile search: ";
constexpr std::string_view git_authorization_failed_text = "Could not authorize Git";

// Both ends count: 200 and 299 pass, 199 and 300 do not. A redirect is thus a refusal here, not
// something to follow.
bool is_success(std::uint16_t status) {
    return status >= 200 && status <= 299;
}

// A 2xx answer's body as the one JSON value it must be; `invalid` otherwise. Any other status
// is a refusal, in the relay's own words where it gave some.
dispatch::CommandResult judged_read(const AgentAnswer& answer, std::string_view invalid,
                                    std::string_view refused_prefix) {
    // The status is judged before the body is parsed, so an error answer that happens to hold
    // valid JSON is never handed back as a result. When relay_error_text gives only its status
    // words, a 503 to a query reads "The zuvo refused the agent read: status 503".
    if (!is_success(answer.status)) {
        return std::unexpected(std::string(refused_prefix) + relay_error_text(answer.status, answer.body));
    }
    auto value = json::parse(answer.body);
    if (!value) {
        // The parser's own error is dropped; the caller gets the fixed text for its kind of read.
        return std::unexpected(std::string(invalid));
    }
    return std::move(*value);
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> app_agent_query(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto filters, invocation.argument<std::vector<nlohmann::json>>("filters"));
    // Checked before the key is loaded or a request is made. No filters and nine filters are both
    // refused; one and eight pass.
    if (filters.empty() || filters.size() > read_filter_limit) {
        co_return std::unexpected(std::string(filter_count_text));
    }
    const auto client = agent_client_of(invocation);
    auto loading =
        find_and_load_app_agent(*host, invocation.runtime().blocking, std::move(pubkey), std::move(relay));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(loading));
    // The vector becomes a JSON array, so a single filter still goes out as an array of one, not
    // as a bare object.
    std::string body = json::dump(nlohmann::json(std::move(filters)));
    // The membership and key belong to agent, a local of this coroutine, so they stay alive while
    // the request is awaited.
    auto posting =
        post_agent_json(*client, agent.membership, *agent.key,
                        agent_controller::app_agent::agent_query_url(agent.membership), std::move(body));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto answer, co_await std::move(posting));
    co_return judged_read(answer, invalid_read_text, read_refused_prefix);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_search_profiles(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto query, invocation.argument<std::string>("query"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto limit, invocation.argument<std::uint32_t>("limit"));
    const auto client = agent_client_of(invocation);
    auto loading =
        find_and_load_app_agent(*host, invocation.runtime().blocking, std::move(pubkey), std::move(relay));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(loading));
    // Sent as one object, for example {"limit":5,"query":"ann"}.
    std::string body = json::dump(nlohmann::json{{"limit", limit}, {"query", std::move(query)}});
    auto posting = post_agent_json(*client, agent.membership, *agent.key,
                                   agent_controller::app_agent::agent_profile_search_url(agent.membership),
                                   std::move(body));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto answer, co_await std::move(posting));
    // A relay without profile search.
    if (answer.status == 404 || answer.status == 405) {
        co_return nlohmann::json(nullptr);
    }
    co_return judged_read(answer, invalid_search_text, search_refused_prefix);
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_git_auth(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto repository, invocation.argument<std::string>("repo"));
    const auto client = agent_client_of(invocation);
    auto loading =
        find_and_load_app_agent(*host, invocation.runtime().blocking, std::move(pubkey), std::move(relay));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(loading));
    // The client is needed here for its clock alone; the credential is made without an await, so
    // the relay is not asked.
    ZUVO_CO_ASSIGN_OR_RETURN(auto authorization,
                             agent_controller::app_agent::agent_git_authorization(
                                 agent.membership, *agent.key, owner, repository, client->sources().clock));
    // A reusable credential for this repository while it is fresh: it goes to the interface only,
    // never to a log or a failure text.
    std::optional<std::string> value = relay::nostr_authorization_header_value(authorization.event);
    if (!value) {
        co_return std::unexpected(std::string(git_authorization_failed_text));
    }
    // The header is the complete line with its name, ready to pass on as it stands, and the URL
    // that came with the authorization goes along with it.
    co_return nlohmann::json{{"header", "Authorization: " + std::move(*value)},
                             {"url", std::move(authorization.url)}};
}

}  // namespace zuvo::app::app_agents
