/*
 * Reads relay messages one by one until the pairing subscription's EOSE: the frame handler sees
 * each JSON value first, and only what it leaves unhandled is matched here as an event to keep on
 * the link or as the end of the wait.
 */
#include "app/pairing/relay/pairing_stored_events.hpp"

namespace zuvo::app::pairing {
namespace {

bool is_pairing_frame(const nlohmann::json& frame, std::string_view verb) {
    return frame.size() >= 2 && frame[0] == verb && frame[1] == pairing_subscription_id;
}

}  // namespace

platform::Task<std::expected<void, std::string>> pairing_await_stored_events(PairingConnection& link) {
    for (;;) {
        auto message = co_await pairing_read_relay_message(*link.connection);
        if (!message) {
            co_return std::unexpected(std::move(message.error()));
        }
        // An empty optional is not an error and doesn't count toward the event limit; the loop
        // just reads on.
        if (!*message) {
            continue;
        }
        const nlohmann::json& value = **message;
        auto handled = co_await pairing_handle_relay_frame(*link.connection, link.auth, link.exchange.session,
                                                           link.relay_url, value);
        if (!handled) {
            co_return std::unexpected(std::move(handled.error()));
        }
        if (*handled == RelayFrameHandling::Handled) {
            continue;
        }
        if (is_pairing_frame(value, "EVENT")) {
            // Counted before the event is read, so that even a malformed one past the limit ends it.
            if (link.early_events.size() >= most_early_events) {
                co_return std::unexpected(std::string(too_much_traffic_text));
            }
            // Only events that parse are kept, so a malformed one below the limit is dropped and
            // leaves the count as it was.
            if (auto event = pairing_parse_event_frame(value)) {
                link.early_events.push_back(std::move(*event));
            }
        } else if (is_pairing_frame(value, "EOSE")) {
            co_return std::expected<void, std::string>{};
        }
    }
}

}  // namespace zuvo::app::pairing
