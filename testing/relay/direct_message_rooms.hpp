#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/secret.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// The direct-message channels of a community relay, made on request as a community relay makes
// them: a kind-41010 request names the other people in "p" tags; the relay publishes the
// channel's description (topic "dm", private, its members) and member list, signed by its own
// key, and answers the request's receipt with "response:" and the channel's id. The same people
// asking again get the same channel.
class DirectMessageRooms {
public:
    static constexpr std::uint16_t request_kind = 41010;

    DirectMessageRooms(TestRelay& relay, SecretBytes relay_secret);

    // The receipt of a checked request event; called on the relay's thread.
    ScriptedReply answer(const nlohmann::json& request);

private:
    std::expected<std::string, std::string> open(const std::set<std::string>& members);

    TestRelay& m_relay;
    SecretBytes m_relay_secret;
    std::mutex m_mutex;
    std::map<std::set<std::string>, std::string> m_rooms;
};

}  // namespace zuvo::testing
