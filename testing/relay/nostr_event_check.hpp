#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/crypto/event.hpp"

namespace zuvo::testing {

// Reads a signed event object as a relay takes it: every member of the right form (lowercase
// hexadecimal id, pubkey and sig; a whole created_at; a kind up to 65535; tags as lists of
// texts; a text content), the id the hash of its canonical form and the signature valid under
// its key. A refusal is NIP-01's machine-readable text ("invalid: ...").
std::expected<crypto::SignedEvent, std::string> read_checked_nostr_event(const nlohmann::json& event);

// What a NIP-42 authentication event must satisfy at this relay.
struct AuthenticationExpectation {
    std::string challenge;
    // The relay's own address, "wss://host:port" (a trailing "/" on either side is ignored).
    std::string relay_url;
    std::chrono::system_clock::time_point now;
    std::chrono::seconds tolerance{600};
};

// Checks a kind 22242 event against the challenge this connection was given: a valid signed
// event naming this relay and this challenge, made within the tolerance of now. Gives the
// authenticated key, or a refusal ("invalid: ..." or "auth-required: ...").
std::expected<std::string, std::string> check_authentication_event(const nlohmann::json& event,
                                                                   const AuthenticationExpectation& expected);

}  // namespace zuvo::testing
