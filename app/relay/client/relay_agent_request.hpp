#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::relay {

inline constexpr std::string_view memory_denied_error = "MemoryDenied";
inline constexpr std::string_view memory_read_failed_error = "Memory read failed";

// The relay asked the agent to slow down (429); carries nothing.
struct RelayRateLimited {
    friend bool operator==(const RelayRateLimited&, const RelayRateLimited&) = default;
};

// The memory query's answer judged by its status: the body of a 200 to parse, the rate-limited
// outcome, or a failure text.
struct AgentReplyBody {
    std::string text;
};
using AgentReply = std::variant<AgentReplyBody, RelayRateLimited, std::string>;

// Posts [filter] (compact JSON) to the memory query URL, signed, with a 2 MiB answer limit, and
// judges the status: 429 rate-limited (body dropped), 401 and 403 "MemoryDenied", 200 the body,
// anything else "Memory read failed".
boost::asio::awaitable<AgentReply> relay_agent_reply(RelayHttpClient& client, url::Url url,
                                                     nlohmann::json filter,
                                                     std::shared_ptr<RelayEventSigner> identity);

// relay_agent_reply with the body of a 200 handed to `parse_reply` (text -> std::expected of
// the entry list or a failure text), whose answer becomes the outcome.
template <typename ParseReply>
using AgentEntries = typename std::invoke_result_t<ParseReply&, std::string_view>::value_type;

template <typename ParseReply>
using AgentRequestOutcome = std::variant<AgentEntries<ParseReply>, RelayRateLimited, std::string>;

template <typename ParseReply>
boost::asio::awaitable<AgentRequestOutcome<ParseReply>> relay_agent_request(
    RelayHttpClient& client, url::Url url, nlohmann::json filter, std::shared_ptr<RelayEventSigner> identity,
    ParseReply parse_reply) {
    auto asking = relay_agent_reply(client, std::move(url), std::move(filter), std::move(identity));
    AgentReply reply = co_await std::move(asking);
    if (auto* body = std::get_if<AgentReplyBody>(&reply)) {
        auto entries = parse_reply(std::string_view(body->text));
        if (!entries) {
            co_return AgentRequestOutcome<ParseReply>(std::in_place_index<2>, std::move(entries.error()));
        }
        co_return AgentRequestOutcome<ParseReply>(std::in_place_index<0>, std::move(*entries));
    }
    if (std::holds_alternative<RelayRateLimited>(reply)) {
        co_return AgentRequestOutcome<ParseReply>(std::in_place_index<1>);
    }
    co_return AgentRequestOutcome<ParseReply>(std::in_place_index<2>,
                                              std::move(std::get<std::string>(reply)));
}

}  // namespace zuvo::app::relay
