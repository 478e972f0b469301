/*
 * Sends a signed memory query through relay_authenticated_request and sorts the outcome into the
 * three AgentReply alternatives, from which relay_agent_request parses the body or passes the rest
 * on.
 */
#include "app/relay/client/relay_agent_request.hpp"

#include "app/relay/client/relay_authenticated_request.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::relay {

boost::asio::awaitable<AgentReply> relay_agent_reply(RelayHttpClient& client, url::Url url,
                                                     nlohmann::json filter,
                                                     std::shared_ptr<RelayEventSigner> identity) {
    // The filter is wrapped in an array, so {"limit":5} is posted as [{"limit":5}].
    RelayRequest request{std::move(url),
                         "POST",
                         json::dump(nlohmann::json::array({std::move(filter)})),
                         std::move(identity),
                         relay_response_limit_2_mib,
                         RelayAuthorization::Signed};
    auto sending = relay_authenticated_request(client, std::move(request));
    auto response = co_await std::move(sending);
    // A failure without a status keeps its own text, unlike the fixed texts chosen below.
    if (!response) {
        co_return AgentReply(std::in_place_index<2>, std::move(response.error()));
    }
    // Statuses are matched exactly: a 204 takes the default branch and becomes a failure, although
    // it is a success in HTTP terms.
    switch (response->status) {
        case 429:
            co_return RelayRateLimited{};
        case 401:
        case 403:
            co_return AgentReply(std::in_place_index<2>, std::string(memory_denied_error));
        case 200:
            co_return AgentReplyBody{std::move(response->body)};
        default:
            co_return AgentReply(std::in_place_index<2>, std::string(memory_read_failed_error));
    }
}

}  // namespace zuvo::app::relay
