#pragma once

#include <expected>
#include <string>

#include "app/identity_host.hpp"

namespace zuvo::app {

// The key steps other commands hand to the identity: each runs under the identity lock after
// the key check (see identity_run_blocking) and never lets the secret key out.

// The signed-in public key text.
std::expected<std::string, std::string> identity_viewer_key(const IdentityHost& host);

// What `relay_agent_log_proof` asks the person to sign for: both relay origins already in
// their canonical form, and the target's `id`, `pubkey` and `nonce`.
struct LogProofTarget {
    std::string target_relay;
    std::string community_relay;
    std::string id;
    std::string pubkey;
    std::string nonce;
};

// The BIP-340 signature (128 lowercase hex digits) over SHA-256 of
// "zuvo-app:harness-log:v1:" id ":" pubkey ":" community relay ":" nonce, for a target that is
// another key's log in this community; "Log authorization unavailable" otherwise.
std::expected<std::string, std::string> identity_log_proof(const IdentityHost& host,
                                                           const LogProofTarget& target);

}  // namespace zuvo::app
