/*
 * Runs the server side of one WebSocket client as a coroutine. Incoming text goes through handle
 * to the method for its message type, which answers on the same socket, while events accepted from
 * elsewhere arrive through a listener registered with the shared NostrRelayState. The
 * subscriptions, the challenge and the authenticated key belong to the connection; the stored
 * events, the scripted refusals and the subscription count belong to the state. What run registers
 * or counts there it takes back once the socket ends.
 */
#include "testing/relay/nostr_connection.hpp"

#include <boost/asio/this_coro.hpp>
#include <map>
#include <memory>
#include <random>

#include "core/json/parse.hpp"
#include "core/text/hex.hpp"
#include "testing/relay/nostr_event_check.hpp"
#include "testing/relay/nostr_filter.hpp"
#include "testing/relay/publish_receipt.hpp"
#include "testing/relay/queued_websocket.hpp"

namespace zuvo::testing {
namespace {

namespace asio = boost::asio;

// Measured in bytes: an id of 64 is taken, one of 65 is refused.
constexpr std::size_t subscription_id_limit = 64;

// Sixteen random bytes as hexadecimal text, fresh for each connection, so an authentication event
// made for one connection does not fit another.
std::string new_challenge() {
    std::random_device device;
    std::vector<std::uint8_t> bytes(16);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(device());
    }
    return text::hex_encode(bytes);
}

// One client's connection; everything it does runs on the relay's thread.
class NostrConnection {
public:
    NostrConnection(RelayWebSocket& socket, const asio::any_io_executor& executor, NostrRelayState& state,
                    std::string relay_url)
        : m_socket(socket, executor), m_state(state), m_relay_url(std::move(relay_url)) {}

    // The listener captures this, so it has to be removed before the connection object goes. The
    // loop then gives back one count for each subscription the client left open, which keeps the
    // state's total right for the other connections.
    asio::awaitable<void> run() {
        m_challenge = new_challenge();
        send(nlohmann::json::array({"AUTH", m_challenge}));
        const std::size_t listener =
            m_state.add_listener([this](const nlohmann::json& event) { deliver(event); });
        co_await m_socket.run([this](const RelayWebSocketMessage& message) { handle(message.payload); });
        m_state.remove_listener(listener);
        for (std::size_t index = 0; index < m_subscriptions.size(); ++index) {
            m_state.subscription_closed();
        }
    }

private:
    void send(const nlohmann::json& message) { m_socket.send({message.dump(), true}); }

    void deliver(const nlohmann::json& event) {
        for (const auto& [id, filters] : m_subscriptions) {
            // Stops at the first filter that matches, so an event that fits two filters of one
            // subscription is sent once under that id. A second subscription that matches still
            // gets its own copy.
            for (const nlohmann::json& filter : filters) {
                if (nostr_filter_matches(filter, event)) {
                    send(nlohmann::json::array({"EVENT", id, event}));
                    break;
                }
            }
        }
    }

    void handle(std::string_view text) {
        const auto message = json::parse(text);
        if (!message || !message->is_array() || message->empty() || !(*message)[0].is_string()) {
            send(nlohmann::json::array(
                {"NOTICE", "invalid: a message is a JSON array that starts with its type"}));
            return;
        }
        const std::string& type = (*message)[0].get_ref<const std::string&>();
        if (type == "REQ") {
            subscribe(*message);
        } else if (type == "CLOSE" && message->size() == 2 && (*message)[1].is_string()) {
            if (m_subscriptions.erase((*message)[1].get<std::string>()) > 0) {
                m_state.subscription_closed();
            }
        } else if (type == "EVENT" && message->size() == 2) {
            publish((*message)[1]);
        } else if (type == "AUTH" && message->size() == 2) {
            authenticate((*message)[1]);
        } else {
            send(nlohmann::json::array({"NOTICE", "invalid: unknown or malformed " + type + " message"}));
        }
    }

    // Filters are checked before they are used, because matching relies on their forms. The
    // scripted refusal is taken after those checks, so a malformed or unauthenticated REQ does not
    // use it up.
    void subscribe(const nlohmann::json& message) {
        if (message.size() < 3 || !message[1].is_string() ||
            message[1].get_ref<const std::string&>().empty() ||
            message[1].get_ref<const std::string&>().size() > subscription_id_limit) {
            send(nlohmann::json::array({"NOTICE", "invalid: REQ takes a subscription id and filters"}));
            return;
        }
        const std::string id = message[1];
        if (m_state.requires_authentication() && !m_authenticated) {
            send(nlohmann::json::array({"CLOSED", id, "auth-required: this relay serves members only"}));
            return;
        }
        std::vector<nlohmann::json> filters(message.begin() + 2, message.end());
        for (const nlohmann::json& filter : filters) {
            if (auto checked = check_nostr_filter(filter); !checked) {
                send(nlohmann::json::array({"CLOSED", id, checked.error()}));
                return;
            }
        }
        if (auto refusal = m_state.take_older_page_refusal(filters)) {
            send(nlohmann::json::array({"CLOSED", id, "error: " + *refusal}));
            return;
        }
        // No suspension point lies between this query and storing the filters below, so on the
        // relay's single thread no event can be accepted in between and missed. The client gets
        // stored events, then EOSE, then live ones.
        for (nlohmann::json& event : m_state.query(filters)) {
            send(nlohmann::json::array({"EVENT", id, std::move(event)}));
        }
        send(nlohmann::json::array({"EOSE", id}));
        // A REQ with an id already in use replaces its filters. The count rises only when the id
        // is new, matching the single decrement when it is erased.
        if (m_subscriptions.insert_or_assign(id, std::move(filters)).second) {
            m_state.subscription_opened();
        }
    }

    // Each path answers with one OK message carrying the event's id. The scripted refusal comes
    // before the event is checked, so it applies to malformed events too, but after the
    // authentication test, so a client turned away there leaves it pending.
    void publish(const nlohmann::json& event) {
        const std::string id = published_event_id(event);
        if (m_state.requires_authentication() && !m_authenticated) {
            send(publish_ok_message(id, false, "auth-required: this relay takes events from members only"));
            return;
        }
        if (auto refusal = m_state.take_publish_refusal(event)) {
            send(publish_ok_message(id, false, "blocked: " + *refusal));
            return;
        }
        const auto accepted = m_state.accept(event);
        send(publish_ok_message(id, accepted.has_value(), accepted ? "" : accepted.error()));
    }

    // A failed attempt changes nothing: the client may try again with the same challenge, and a
    // key authenticated earlier stays.
    void authenticate(const nlohmann::json& event) {
        const AuthenticationExpectation expected{m_challenge, m_relay_url, std::chrono::system_clock::now()};
        const auto key = check_authentication_event(event, expected);
        if (key) {
            m_authenticated = *key;
        }
        send(publish_ok_message(published_event_id(event), key.has_value(), key ? "" : key.error()));
    }

    QueuedWebSocket m_socket;
    NostrRelayState& m_state;
    std::string m_relay_url;
    std::string m_challenge;
    std::optional<std::string> m_authenticated;
    std::map<std::string, std::vector<nlohmann::json>> m_subscriptions;
};

}  // namespace

// The connection lives in this coroutine's frame and keeps references to the socket and the state,
// so both must outlive the awaited call.
asio::awaitable<void> serve_nostr_connection(RelayWebSocket& socket, NostrRelayState& state,
                                             std::string relay_url) {
    NostrConnection connection(socket, co_await asio::this_coro::executor, state, std::move(relay_url));
    co_await connection.run();
}

}  // namespace zuvo::testing
