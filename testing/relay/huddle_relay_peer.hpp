#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// The HTTP side of a community relay as huddles use it, to plug into a TestRelay as its
// responder: the information document (NIP-11) naming the relay's key in "self", receipts for
// events posted to "/events" (a member event adds its person to the room's list, as the relay
// would), and the newest signed kind-39002 member list of each group asked for on "/query".
// Everything posted and queried is kept for the test.
class HuddleRelayPeer {
public:
    HuddleRelayPeer();

    // The relay's own public key.
    const std::string& relay_key() const { return m_relay_key; }

    // Lists the person in the group's member list.
    void list_member(const std::string& group, const std::string& member);
    // Answers events of the kind with the reply instead of an acceptance.
    void answer_kind(std::uint16_t kind, ScriptedReply reply);

    RelayResponder responder();

    std::vector<nlohmann::json> posted_events() const;
    // Each "/query" body, parsed.
    std::vector<nlohmann::json> queries() const;

private:
    struct State;
    std::string m_relay_key;
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::testing
