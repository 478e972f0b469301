#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// How the pairing relay behaves on every connection.
struct PairingRelayScript {
    // Subscriptions and events are refused with "auth-required:" until an AUTH is accepted.
    bool require_auth = false;
    // Events alone are refused with "auth-required:" until an AUTH is accepted; after this many
    // refusals (none: never) a challenge follows.
    std::size_t challenge_after_refused_events = 0;
    // On the first connection only: once it has authenticated, its next this-many events are
    // refused with "auth-required:" as if its authentication had lapsed, and a new challenge
    // follows the last of them.
    std::size_t first_connection_lapses_for = 0;
    // Answers each AUTH event with "OK" true (false: refused).
    bool accept_auth = true;
    // How many challenges follow a subscription refused for want of authentication.
    std::size_t challenges = 1;
    // Ends each accepted subscription's stored events with "EOSE".
    bool send_eose = true;
    // Events served to every matching subscription before its "EOSE".
    std::vector<nlohmann::json> stored_events;
    // Frames sent, as written, after an accepted subscription and before its stored events.
    std::vector<std::string> frames_before_stored;
    // Pings sent, with these payloads, after each accepted subscription and before its stored events.
    std::vector<std::string> pings_before_stored;
    // After the first accepted subscription: a text message of this many bytes.
    std::optional<std::size_t> oversized_message;
    // After the first accepted subscription (and its stored events): the closing handshake.
    bool close_after_subscription = false;
};

// A frame a client sent, with the connection it came on (counting from 1).
struct PairingRelayFrame {
    std::size_t connection = 0;
    nlohmann::json frame;
};

// A Nostr relay (NIP-01 with NIP-42) on a TestRelay's WebSocket listener, as pairing uses it:
// REQ with "#p" and "kinds" filters, EVENT, CLOSE and AUTH; stored events, "EOSE", then live
// forwarding of every accepted event to the matching subscriptions of all connections. Every
// frame received is recorded. Safe to call from any thread.
class PairingRelayPeer {
public:
    explicit PairingRelayPeer(PairingRelayScript script = {});
    ~PairingRelayPeer();
    PairingRelayPeer(const PairingRelayPeer&) = delete;
    PairingRelayPeer& operator=(const PairingRelayPeer&) = delete;

    // Serves the relay's WebSocket upgrades from now on.
    void attach(TestRelay& relay);

    // Stores the event and forwards it to the matching subscriptions, as if a client had sent it.
    void publish(nlohmann::json event);
    // Sends the text, as written, to every open connection.
    void send_to_all(std::string message, bool text = true);
    // Starts the closing handshake on every open connection.
    void close_all();

    std::vector<PairingRelayFrame> frames() const;
    // Waits until `done` holds for the frames received or `timeout` passes; answers `done`'s last word.
    bool wait_for(const std::function<bool(const std::vector<PairingRelayFrame>&)>& done,
                  std::chrono::milliseconds timeout) const;
    // The payloads of the pongs received, in arrival order, once `count` have come or `timeout`
    // has passed.
    std::vector<std::string> wait_for_pongs(std::size_t count, std::chrono::milliseconds timeout) const;
    // The challenge sent on the connection, once one was.
    std::optional<std::string> challenge(std::size_t connection) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The frames whose first element is `verb`, in arrival order.
std::vector<nlohmann::json> frames_named(const std::vector<PairingRelayFrame>& frames, std::string_view verb);

}  // namespace zuvo::testing
