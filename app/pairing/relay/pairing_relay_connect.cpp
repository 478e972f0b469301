/*
 * Builds the listening end of a pairing in a fixed order: relay document, pairing address,
 * session, WebSocket, subscription, stored events, and last the link with its QR picture. Each
 * step needs the result of the one before, and the first that fails ends the coroutine with an
 * Interrupted failure. The results gather in one local connection object, which reaches the caller
 * only once it is complete.
 */
#include "app/pairing/relay/pairing_relay_connect.hpp"

#include "app/pairing/pairing_qr.hpp"
#include "app/pairing/relay/pairing_relay_details.hpp"
#include "app/pairing/relay/pairing_stored_events.hpp"
#include "app/pairing/relay/pairing_tls.hpp"
#include "pairing/crypto/pairing_link.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::pairing {
namespace {

using platform::Interruption;
using ConnectOutcome = std::expected<PairingConnection, PairingFailure>;

// Failures at this stage are reported as Interrupted, a refused address as much as a timeout,
// since nothing has yet gone wrong between the two devices.
std::unexpected<PairingFailure> interrupted_connect(std::string_view text) {
    return std::unexpected(PairingFailure::interrupted(text));
}

}  // namespace

platform::Task<ConnectOutcome> pairing_relay_connect(url::Url community, SecretBytes account_payload,
                                                     PairingNetwork network) {
    platform::Clock& clock = *network.clock;
    // Nothing here fires this signal, so the clock deadlines are what bound the waits below.
    const platform::CancelSignal never_cancelled;
    auto document = co_await pairing_fetch_relay_document(community, clock, network.test_authority_pem);
    if (!document) {
        co_return interrupted_connect(document.error());
    }
    auto relay = pairing_read_relay_details(community, *document);
    if (!relay) {
        co_return interrupted_connect(relay.error());
    }
    PairingConnection link;
    link.relay_url = relay->href();
    auto made = zuvo::pairing::pairing_session_new(
        link.relay_url, {&clock, network.unix_seconds, network.random, network.random});
    if (!made) {
        co_return interrupted_connect(made.error());
    }
    // Read before the socket opens, so the up to ten seconds of opening and fifteen of stored
    // events come after this moment.
    link.session_start = clock.now();
    link.exchange.session = std::move(made->session);
    link.exchange.account_payload = std::move(account_payload);
    auto tls = pairing_tls_setup(network.test_authority_pem);
    if (!tls) {
        co_return interrupted_connect(tls.error());
    }
    auto opened = co_await platform::run_until(
        platform::net::connect_websocket(*relay, std::move(*tls), {pairing_message_limit}), never_cancelled,
        clock, clock.now() + websocket_open_limit);
    // Two layers of result: an empty outer one means the deadline passed, an empty inner one that
    // the connection itself failed.
    if (!opened) {
        co_return interrupted_connect(connect_timed_out_text);
    }
    if (!*opened) {
        co_return interrupted_connect(connect_failed_text);
    }
    link.connection = std::move(**opened);
    // One deadline covers both the subscription write and the wait for stored events: a write that
    // takes 4 seconds leaves 11 for the wait.
    const auto stored_deadline = clock.now() + stored_events_limit;
    auto subscribed =
        co_await platform::run_until(pairing_subscription_frame(*link.connection, link.exchange.session),
                                     never_cancelled, clock, stored_deadline);
    if (!subscribed) {
        co_return interrupted_connect(stored_events_timed_out_text);
    }
    if (!*subscribed) {
        co_return interrupted_connect(subscribed->error());
    }
    auto stored = co_await platform::run_until(pairing_await_stored_events(link), never_cancelled, clock,
                                               stored_deadline);
    if (!stored) {
        co_return interrupted_connect(stored_events_timed_out_text);
    }
    if (!*stored) {
        co_return interrupted_connect(stored->error());
    }
    // The link is made only now that the subscription is live, so a phone that scans it finds the
    // desktop already listening.
    std::string link_text = zuvo::pairing::pairing_link_uri(made->link);
    made->link.secret.clear();
    auto picture = pairing_qr_svg(link_text);
    if (!picture) {
        wipe_string(link_text);
        co_return interrupted_connect(picture.error());
    }
    // The local text is copied, not moved, so it still holds the secret and needs its own wipe, as
    // on the failure path above.
    link.link = link_text;
    wipe_string(link_text);
    link.qr_svg = std::move(*picture);
    co_return std::move(link);
}

}  // namespace zuvo::app::pairing
