#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/crypto/event.hpp"
#include "pairing/messages/pairing_message.hpp"
#include "pairing/session/pairing_error.hpp"
#include "pairing/session/pairing_session.hpp"

namespace zuvo::pairing {

inline constexpr std::uint16_t pairing_event_kind = 24134;
// The shortest and longest base64 texts of a NIP-44 version 2 payload of 1 to 65,535 bytes.
inline constexpr std::size_t shortest_sealed_content = 132;
inline constexpr std::size_t longest_sealed_content = 87'472;
inline constexpr std::size_t longest_plaintext = 65'535;

// An event for the session key to sign; without a time stamp it is dated now.
struct UnsignedPairingEvent {
    std::optional<std::uint64_t> created_at;
    std::uint16_t kind = 0;
    std::vector<crypto::Tag> tags;
    std::string content;
};

// Seals a message to the peer: NIP-44 version 2 from the session key, a kind-24134 event with one
// "p" tag naming the peer, dated 0 to 30 seconds in the past, signed by the session key.
PairingResult<crypto::SignedEvent> pairing_seal_message(const PairingSession& session,
                                                        const PairingMessage& message);

// Opens the content of an event from its author: the length is checked before any decryption,
// the plaintext must be UTF-8 of at most 65,535 bytes and is wiped once read.
PairingResult<PairingMessage> pairing_open_message(const PairingSession& session,
                                                   const crypto::SignedEvent& event);

// Id, signature, not seen before, kind, and a "p" tag naming this session's key, in that order.
PairingResult<void> pairing_verify_event(const PairingSession& session, const crypto::SignedEvent& event);
// The same, and once a peer is recorded the author must be that peer.
PairingResult<void> pairing_verify_peer_event(const PairingSession& session,
                                              const crypto::SignedEvent& event);

// Signs any event with the session key (the relay's authentication challenge); the session is
// neither read beyond its key and sources nor changed.
PairingResult<crypto::SignedEvent> pairing_sign_event(const PairingSession& session,
                                                      UnsignedPairingEvent event);

// The id of an event that passed verification, for the set of seen ids.
crypto::Digest verified_event_id(const crypto::SignedEvent& event);

}  // namespace zuvo::pairing
