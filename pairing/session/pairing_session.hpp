#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/secret.hpp"
#include "pairing/crypto/pairing_link.hpp"
#include "pairing/session/pairing_sources.hpp"

namespace zuvo::pairing {

enum class PairingRole : std::uint8_t { Source = 0, Target = 1 };

// `AwaitingConfirmation` belongs to the receiving side and is never entered here. `Completed` and
// `Aborted` are terminal.
enum class PairingSessionState : std::uint8_t {
    Waiting,
    Confirming,
    AwaitingConfirmation,
    Transferring,
    PayloadExchanged,
    Completed,
    Aborted,
};

std::string_view pairing_state_name(PairingSessionState state);
std::string_view pairing_role_name(PairingRole role);
bool is_terminal(PairingSessionState state);

inline constexpr std::chrono::seconds pairing_lifetime{120};

// One pairing of the device that holds the account, owned by one task and never shared. Made only
// by `pairing_session_new`; the handlers are the only code that changes it. The secret, the session
// id, the SAS key and the stored code are wiped when released or cleared.
struct PairingSession {
    std::vector<std::string> relays;
    std::optional<SecretBytes> stored_desktop_code;
    std::optional<std::uint32_t> sas_number;
    platform::Clock::time_point created{};
    std::chrono::seconds lifetime = pairing_lifetime;
    std::set<crypto::Digest> seen_event_ids;
    SecretBytes ephemeral_secret_key;
    crypto::PublicKey ephemeral_public_key{};
    std::string ephemeral_public_key_hex;
    SecretBytes secret;
    SecretBytes session_id;
    PairingRole role = PairingRole::Source;
    std::optional<crypto::PublicKey> peer;
    std::optional<SecretBytes> sas_key;
    bool desktop_code_mode = false;
    PairingSessionState state = PairingSessionState::Waiting;
    std::uint8_t code_submissions = 0;
    PairingSources sources;
};

struct NewPairingSession {
    PairingSession session;
    PairingLink link;
};

// A fresh session in `Waiting` with its link: an ephemeral key from the operating system's source
// (drawn again until valid), a secret from the generator and the session id derived from it. A
// failing source gives `crypto::random_source_failed_text`.
std::expected<NewPairingSession, std::string> pairing_session_new(std::string relay_url,
                                                                  PairingSources sources);

// Starts the lifetime again once the link is shown. Only for a source session that is still
// waiting; anything else is a programming error and stops the program.
void pairing_restart_clock(PairingSession& session);

platform::Clock::time_point pairing_expires_at(const PairingSession& session);

}  // namespace zuvo::pairing
