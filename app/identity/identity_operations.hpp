#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/identity_host.hpp"
#include "core/crypto/event.hpp"
#include "core/secret.hpp"

namespace zuvo::app::identity {

// "auth", the owner's public key text, the (always empty) conditions and the BIP-340 signature
// of SHA-256("nostr:agent-auth:" + agent key + ":") under the owner's key, in 128 hex digits.
using OwnerAttestation = std::array<std::string, 4>;

// The named operations on the person's key. Each runs one step under the identity lock (see
// IdentityHost: call them on the blocking pool) and answers a value or the text the person sees.

// The signed-in public key text; "Sign in first" when nobody is signed in.
std::expected<std::string, std::string> identity_public_key(const IdentityHost& host);

// The signed-in public key text, or nothing when nobody is signed in (which is no failure here).
std::expected<std::optional<std::string>, std::string> identity_restore_check(const IdentityHost& host);

// Signs the template under the person's key, refusing canonical forms over `size_limit` bytes.
std::expected<crypto::SignedEvent, std::string> identity_sign_event(const IdentityHost& host,
                                                                    crypto::EventTemplate event,
                                                                    std::size_t size_limit);

// identity_sign_event with the standard limit of 65,536 bytes.
std::expected<crypto::SignedEvent, std::string> identity_sign_request_auth(const IdentityHost& host,
                                                                           crypto::EventTemplate event);

// An owner attestation for an agent key, made by the signed-in person, who must be `owner`.
std::expected<OwnerAttestation, std::string> identity_authorize_agent(const IdentityHost& host,
                                                                      std::string_view owner,
                                                                      std::string_view agent_public_key);

// Makes the account's key (64 hexadecimal digits, consumed) this device's identity and saves
// it; answers the account's public key text.
std::expected<std::string, std::string> identity_adopt_account(const IdentityHost& host,
                                                               SecretBytes account_secret_key_text,
                                                               std::string account_public_key);

enum class KitSealing {
    // Encrypt the text to the person's own key.
    Seal,
    // Decrypt a payload made that way; the plaintext must be UTF-8.
    Open,
};

// Seals or opens a channel recipe with NIP-44 between the person's key and itself.
std::expected<std::string, std::string> identity_seal_kit(const IdentityHost& host, std::string text,
                                                          KitSealing direction);

// The person's sidebar preference record: kind 30078 with ["d", address] and ["t", address],
// the payload encrypted to the person's own key, signed within 196,608 bytes.
std::expected<crypto::SignedEvent, std::string> identity_sign_sidebar(const IdentityHost& host,
                                                                      std::string payload,
                                                                      std::string address,
                                                                      std::uint64_t created_at);

}  // namespace zuvo::app::identity
