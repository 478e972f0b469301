/*
 * Plays a scripted Nostr relay for each WebSocket that a TestRelay hands over. A client's message
 * goes through receive, which records it, to handle, which picks subscribe, take_event or
 * authenticate; their answers are queued on the connection's QueuedWebSocket. The connections and
 * events belong to the relay's thread and have no lock, so publish, send_to_all and close_all post
 * their work there. The frames, challenges and pongs are shared with test threads under one mutex,
 * and a condition variable wakes the waiting calls. attach has to come before the posting calls,
 * since they go through the relay pointer it sets.
 */
#include "testing/relay/pairing_relay_peer.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <condition_variable>
#include <map>
#include <mutex>

#include "testing/relay/publish_receipt.hpp"
#include "testing/relay/queued_websocket.hpp"

namespace zuvo::testing {
namespace {

namespace asio = boost::asio;

constexpr std::string_view auth_required_message = "auth-required: authenticate for pairing";

// One client's connection; touched on the relay's thread only.
struct PeerConnection {
    std::size_t number = 0;
    // Empty until serve_connection fills it, which happens before the connection joins the list;
    // the send methods rely on that and do not check.
    std::optional<QueuedWebSocket> socket;
    bool authenticated = false;
    bool subscribed_once = false;
    std::size_t events_refused = 0;
    std::size_t lapses_left = 0;
    std::string challenge;
    std::map<std::string, nlohmann::json> subscriptions;

    void send(nlohmann::json frame) { send_raw({frame.dump(), true}); }
    void send_raw(RelayWebSocketMessage message) { socket->send(std::move(message)); }
};

// Only "kinds" and "#p" are looked at, and an absent one sets no condition, so {} matches every
// event object. With {"kinds":[1],"#p":["ab"]}, a kind 1 event tagged ["p","ab"] matches, while
// the same event with kind 7 does not.
bool filter_matches(const nlohmann::json& filter, const nlohmann::json& event) {
    if (!filter.is_object() || !event.is_object()) {
        return false;
    }
    if (const auto kinds = filter.find("kinds"); kinds != filter.end()) {
        if (!kinds->is_array() ||
            std::find(kinds->begin(), kinds->end(), event.value("kind", -1)) == kinds->end()) {
            return false;
        }
    }
    if (const auto keys = filter.find("#p"); keys != filter.end()) {
        const nlohmann::json tags = event.value("tags", nlohmann::json::array());
        const bool named = std::any_of(tags.begin(), tags.end(), [&](const nlohmann::json& tag) {
            return tag.is_array() && tag.size() >= 2 && tag[0] == "p" && keys->is_array() &&
                   std::find(keys->begin(), keys->end(), tag[1]) != keys->end();
        });
        if (!named) {
            return false;
        }
    }
    return true;
}

// A missing or non-text element reads as "", so a REQ without an id is served under the id "".
std::string text_at(const nlohmann::json& frame, std::size_t index) {
    return index < frame.size() && frame[index].is_string() ? frame[index].get<std::string>() : std::string();
}

// The kind and a "challenge" tag equal to this connection's own challenge decide the answer.
bool answers_challenge(const nlohmann::json& event, const std::string& challenge) {
    if (!event.is_object() || event.value("kind", -1) != 22242) {
        return false;
    }
    const nlohmann::json tags = event.value("tags", nlohmann::json::array());
    return std::any_of(tags.begin(), tags.end(), [&](const nlohmann::json& tag) {
        return tag.is_array() && tag.size() >= 2 && tag[0] == "challenge" && tag[1] == challenge;
    });
}

}  // namespace

struct PairingRelayPeer::State {
    // events copies from the member script, because given has been moved from by then; script must
    // therefore stay declared before events.
    explicit State(PairingRelayScript given) : script(std::move(given)), events(script.stored_events) {}

    const PairingRelayScript script;
    TestRelay* relay = nullptr;

    // The relay's thread only.
    std::vector<std::shared_ptr<PeerConnection>> connections;
    // Starts with the script's stored events and grows with each forwarded one, so a later
    // subscription gets earlier live events as stored ones.
    std::vector<nlohmann::json> events;
    std::size_t connections_opened = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<PairingRelayFrame> frames;
    std::map<std::size_t, std::string> challenges;
    std::vector<std::string> pongs;

    // The lock is released before the notify, so that a woken waiter does not block on it straight
    // away.
    void record(std::size_t connection, nlohmann::json frame) {
        {
            const std::lock_guard lock(mutex);
            frames.push_back({connection, std::move(frame)});
        }
        changed.notify_all();
    }

    // A connection gets the event once for each of its matching subscriptions, and the client that
    // published it is not left out.
    void forward(const nlohmann::json& event) {
        events.push_back(event);
        for (const auto& connection : connections) {
            for (const auto& [id, filter] : connection->subscriptions) {
                if (filter_matches(filter, event)) {
                    connection->send({"EVENT", id, event});
                }
            }
        }
    }

    void send_challenges(PeerConnection& connection, std::size_t count) {
        {
            const std::lock_guard lock(mutex);
            // Recorded before any AUTH frame is queued, so a test whose client has seen the
            // challenge can already look it up. With a count of 0 it is recorded but not sent.
            challenges[connection.number] = connection.challenge;
        }
        for (std::size_t sent = 0; sent < count; ++sent) {
            connection.send({"AUTH", connection.challenge});
        }
    }

    void subscribe(PeerConnection& connection, const nlohmann::json& frame) {
        const std::string id = text_at(frame, 1);
        // A refused subscription is not kept, so the client has to send its REQ again once it has
        // authenticated.
        if (script.require_auth && !connection.authenticated) {
            connection.send({"CLOSED", id, auth_required_message});
            send_challenges(connection, script.challenges);
            return;
        }
        // Only the first filter of a REQ counts; a REQ without one matches every event object.
        const nlohmann::json filter = frame.size() > 2 ? frame[2] : nlohmann::json::object();
        // An id used again replaces its earlier filter. Nothing in this method suspends, so no
        // live event can slip in between the stored events and "EOSE".
        connection.subscriptions[id] = filter;
        for (const std::string& payload : script.pings_before_stored) {
            connection.send_raw({payload, false, true});
        }
        for (const std::string& raw : script.frames_before_stored) {
            connection.send_raw({raw, true});
        }
        for (const nlohmann::json& event : events) {
            if (filter_matches(filter, event)) {
                connection.send({"EVENT", id, event});
            }
        }
        if (script.send_eose) {
            connection.send({"EOSE", id});
        }
        // What stands above is repeated for each accepted REQ; what follows happens once per
        // connection. Refused REQs returned earlier and do not use it up.
        if (connection.subscribed_once) {
            return;
        }
        connection.subscribed_once = true;
        if (script.oversized_message) {
            connection.send_raw({std::string(*script.oversized_message, 'x'), true});
        }
        if (script.close_after_subscription) {
            connection.socket->close();
        }
    }

    void take_event(PeerConnection& connection, const nlohmann::json& frame) {
        const nlohmann::json event = frame.size() > 1 ? frame[1] : nlohmann::json();
        // With first_connection_lapses_for 2, the first two events after authentication are
        // refused; the second brings the count to 0, clears the authentication and sends one
        // challenge. The count stays at 0, so this happens once.
        if (connection.authenticated && connection.lapses_left > 0) {
            connection.send(
                publish_ok_message(published_event_id(event), false, std::string(auth_required_message)));
            if (--connection.lapses_left == 0) {
                connection.authenticated = false;
                send_challenges(connection, 1);
            }
            return;
        }
        // Either setting makes events need authentication, whereas subscribe looks at require_auth
        // alone.
        const bool events_need_auth = script.require_auth || script.challenge_after_refused_events > 0;
        if (events_need_auth && !connection.authenticated) {
            connection.send(
                publish_ok_message(published_event_id(event), false, std::string(auth_required_message)));
            // The equality sends the challenge once: with a setting of 3, refusals one and two
            // bring none, the third does and later ones do not. A setting of 0 is never met, as
            // the count is at least 1 here.
            if (++connection.events_refused == script.challenge_after_refused_events) {
                send_challenges(connection, 1);
            }
            return;
        }
        // The "OK" is queued before forwarding, so a publisher that also subscribes gets its
        // receipt ahead of its own event.
        connection.send(publish_ok_message(published_event_id(event), true, ""));
        forward(event);
    }

    void authenticate(PeerConnection& connection, const nlohmann::json& frame) {
        const nlohmann::json event = frame.size() > 1 ? frame[1] : nlohmann::json();
        const bool accepted = script.accept_auth && answers_challenge(event, connection.challenge);
        // A refused AUTH does not undo an earlier accepted one.
        connection.authenticated = connection.authenticated || accepted;
        connection.send(publish_ok_message(published_event_id(event), accepted,
                                           accepted ? "" : "restricted: not accepted"));
    }

    void receive(PeerConnection& connection, const RelayWebSocketMessage& message) {
        if (!message.text) {
            return;
        }
        // With exceptions turned off, text that is not JSON comes back as a discarded value; it is
        // dropped without being recorded.
        nlohmann::json frame = nlohmann::json::parse(message.payload, nullptr, false);
        if (frame.is_discarded()) {
            return;
        }
        // Recorded before it is handled, so a test that has seen the relay's answer finds the
        // frame in frames(). JSON that is no known command is recorded too and then ignored.
        record(connection.number, frame);
        handle(connection, frame);
    }

    void handle(PeerConnection& connection, const nlohmann::json& frame) {
        if (!frame.is_array() || frame.empty() || !frame[0].is_string()) {
            return;
        }
        const std::string verb = frame[0];
        if (verb == "REQ") {
            subscribe(connection, frame);
        } else if (verb == "EVENT") {
            take_event(connection, frame);
        } else if (verb == "AUTH") {
            authenticate(connection, frame);
        } else if (verb == "CLOSE") {
            connection.subscriptions.erase(text_at(frame, 1));
        }
    }
};

namespace {

using PeerState = PairingRelayPeer::State;

// The state is taken by value, so the coroutine keeps it alive for as long as the connection
// lasts, even after the PairingRelayPeer is gone.
asio::awaitable<void> serve_connection(std::shared_ptr<PeerState> state, RelayWebSocket& socket) {
    auto connection = std::make_shared<PeerConnection>();
    connection->number = ++state->connections_opened;
    connection->socket.emplace(socket, co_await asio::this_coro::executor);
    socket.on_pong([state](std::string payload) {
        {
            const std::lock_guard lock(state->mutex);
            state->pongs.push_back(std::move(payload));
        }
        state->changed.notify_all();
    });
    // The number makes the challenge differ per connection, so an answer meant for another
    // connection is not accepted.
    connection->challenge = "pairing-challenge-" + std::to_string(connection->number);
    connection->lapses_left = connection->number == 1 ? state->script.first_connection_lapses_for : 0;
    state->connections.push_back(connection);
    // Suspends until the connection is over. The references in the handler hold because this
    // coroutine owns both shared pointers meanwhile.
    co_await connection->socket->run(
        [&state = *state, &connection = *connection](const RelayWebSocketMessage& message) {
            state.receive(connection, message);
        });
    // From here on, forwarding and the calls to all connections no longer reach this one.
    std::erase(state->connections, connection);
}

}  // namespace

PairingRelayPeer::PairingRelayPeer(PairingRelayScript script)
    : m_state(std::make_shared<State>(std::move(script))) {}

// Uses the raw relay pointer, so an attached TestRelay must outlive this object.
PairingRelayPeer::~PairingRelayPeer() {
    if (m_state->relay != nullptr) {
        m_state->relay->set_websocket_peer(nullptr);
    }
}

void PairingRelayPeer::attach(TestRelay& relay) {
    m_state->relay = &relay;
    relay.set_websocket_peer(
        [state = m_state](std::string, RelayWebSocket& socket) { return serve_connection(state, socket); });
}

void PairingRelayPeer::publish(nlohmann::json event) {
    // The task owns its share of the state and the event, so it can run after this call has
    // returned.
    m_state->relay->post([state = m_state, event = std::move(event)] { state->forward(event); });
}

void PairingRelayPeer::send_to_all(std::string message, bool text) {
    m_state->relay->post([state = m_state, message = std::move(message), text] {
        for (const auto& connection : state->connections) {
            connection->send_raw({message, text});
        }
    });
}

void PairingRelayPeer::close_all() {
    m_state->relay->post([state = m_state] {
        for (const auto& connection : state->connections) {
            connection->socket->close();
        }
    });
}

std::vector<PairingRelayFrame> PairingRelayPeer::frames() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->frames;
}

bool PairingRelayPeer::wait_for(const std::function<bool(const std::vector<PairingRelayFrame>&)>& done,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    // `done` runs with the mutex held, so it must not call frames(), challenge() or another
    // locking method of this peer: the mutex is not recursive.
    return m_state->changed.wait_for(lock, timeout, [&] { return done(m_state->frames); });
}

std::vector<std::string> PairingRelayPeer::wait_for_pongs(std::size_t count,
                                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    // The result is not checked: after a timeout the caller gets the pongs that did come, and may
    // also get more than `count`.
    m_state->changed.wait_for(lock, timeout, [&] { return m_state->pongs.size() >= count; });
    return m_state->pongs;
}

std::optional<std::string> PairingRelayPeer::challenge(std::size_t connection) const {
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->challenges.find(connection);
    if (found == m_state->challenges.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<nlohmann::json> frames_named(const std::vector<PairingRelayFrame>& frames,
                                         std::string_view verb) {
    std::vector<nlohmann::json> named;
    for (const PairingRelayFrame& recorded : frames) {
        // Recorded frames can be any JSON, so the shape is checked before the first element is
        // read.
        if (recorded.frame.is_array() && !recorded.frame.empty() && recorded.frame[0] == verb) {
            named.push_back(recorded.frame);
        }
    }
    return named;
}

}  // namespace zuvo::testing
