#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/identity/identity_host.hpp"
#include "app/records/google_tokens.hpp"
#include "core/crypto/keys.hpp"

// A sign-in made here for an agent that runs on another computer: its credential, encrypted to
// the agent's key by the person signed in here, who is the agent's owner.
namespace zuvo::app::google {

inline constexpr std::string_view seal_failed_text = "Could not seal the Google sign-in for the agent";

// NIP-44 version 2 from the secret key to the peer, under a fresh nonce of the system's random
// source.
std::expected<std::string, std::string> nip44_encrypt_for_google(std::span<const std::uint8_t> secret_key,
                                                                 const crypto::PublicKey& peer,
                                                                 std::string_view plaintext);

// "<owner key>:<payload>": the credential's compact JSON encrypted from the signed-in key to the
// credential's `agent`. The signed-in key must still be the credential's `owner`. Runs the
// identity step on the blocking pool; every failure is "Could not seal the Google sign-in for
// the agent".
boost::asio::awaitable<std::expected<std::string, std::string>> seal_google_credential(
    identity::IdentityHost identity, boost::asio::any_io_executor blocking, records::Credential credential);

}  // namespace zuvo::app::google
