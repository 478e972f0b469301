/*
 * Creates a source session together with the link that invites its peer, and answers questions
 * about state, role and expiry. Creation draws and derives everything that can fail first and
 * fills in the session and link afterwards, so a failure returns only its text. The two share the
 * relays, public key and secret.
 */
#include "pairing/session/pairing_session.hpp"

#include <array>
#include <cstdlib>

#include "core/text/hex.hpp"
#include "pairing/crypto/pairing_derivations.hpp"

namespace zuvo::pairing {
namespace {

// Indexed by the enumerator's value, so the order must follow `PairingSessionState`; a new state
// needs its name at the same position.
constexpr std::array<std::string_view, 7> state_names = {
    "Waiting",   "Confirming", "AwaitingConfirmation", "Transferring", "PayloadExchanged",
    "Completed", "Aborted"};

}  // namespace

std::string_view pairing_state_name(PairingSessionState state) {
    return state_names[static_cast<std::size_t>(state)];
}

std::string_view pairing_role_name(PairingRole role) {
    return role == PairingRole::Source ? "Source" : "Target";
}

bool is_terminal(PairingSessionState state) {
    return state == PairingSessionState::Completed || state == PairingSessionState::Aborted;
}

std::expected<NewPairingSession, std::string> pairing_session_new(std::string relay_url,
                                                                  PairingSources sources) {
    auto secret_key = crypto::generate_secret_key(*sources.system_random);
    if (!secret_key) {
        return std::unexpected(secret_key.error());
    }
    auto public_key = crypto::derive_public_key(secret_key->bytes());
    if (!public_key) {
        return std::unexpected(public_key.error());
    }
    SecretBytes secret(32);
    if (!sources.generator->fill(secret.mutable_bytes())) {
        return std::unexpected(std::string(crypto::random_source_failed_text));
    }

    NewPairingSession made;
    PairingSession& session = made.session;
    session.relays = {std::move(relay_url)};
    session.created = sources.monotonic_clock->now();
    session.ephemeral_secret_key = std::move(*secret_key);
    session.ephemeral_public_key = *public_key;
    session.ephemeral_public_key_hex = text::hex_encode(*public_key);
    session.session_id = pairing_session_id(secret.bytes());
    // Copied here because the link takes the original by move further down.
    session.secret = secret;
    // Moved last, since the clock and both random sources are used through `sources` above.
    session.sources = std::move(sources);

    made.link.relays = session.relays;
    made.link.public_key = *public_key;
    made.link.secret = std::move(secret);
    return made;
}

void pairing_restart_clock(PairingSession& session) {
    if (session.role != PairingRole::Source || session.state != PairingSessionState::Waiting) {
        std::abort();
    }
    session.created = session.sources.monotonic_clock->now();
}

// Follows `created`, so restarting the clock at second 50 moves the end from 120 to 170.
platform::Clock::time_point pairing_expires_at(const PairingSession& session) {
    return session.created + session.lifetime;
}

}  // namespace zuvo::pairing
