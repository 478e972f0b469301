/*
 * Runs the operations on the person's key, each as a lambda handed to run_step, which supplies the
 * identity state under its lock. Before a step reads the secret key it calls identity_keys, passes
 * on any error from it, and refuses when nobody is signed in. What leaves a step is a signed
 * event, a signature, ciphertext, opened text or a public key text, and a failure leaves as the
 * text to show. The lambdas capture their arguments by reference and some move out of them, so a
 * step has to finish before its function returns and must not be run twice.
 */
#include "app/identity/identity_operations.hpp"

#include <utility>

#include "app/identity/account_keys.hpp"
#include "app/identity/identity_texts.hpp"
#include "app/identity/relay_event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip44.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::identity {
namespace {

constexpr std::string_view agent_key_form_text = "Agent pubkey must be 64 lowercase hex characters";
constexpr std::string_view owner_is_agent_text = "Owner and agent pubkeys must differ";
constexpr std::string_view owner_not_signed_in_text = "The agent owner is not your signed-in identity";
constexpr std::string_view authorization_failed_text = "Could not authorize the agent";
constexpr std::string_view sidebar_encryption_failed_text = "Could not encrypt sidebar preferences";

// The key check and the sign-in check that every key-using step starts with.
std::expected<void, std::string> require_signed_in(IdentityState& state) {
    // A failure to get the keys is reported with its own text before the phase is looked at, so it
    // is not mistaken for being signed out.
    const auto public_key = identity_keys(state);
    if (!public_key) {
        return std::unexpected(public_key.error());
    }
    if (state.phase() != IdentityPhase::SignedIn) {
        return std::unexpected(std::string(sign_in_first_text));
    }
    return {};
}

// Decrypts a payload that the key sealed to itself. The decrypted bytes may be anything, so they
// are checked as UTF-8 before they are handed on as text. identity_seal_kit replaces both error
// texts with its own.
std::expected<std::string, std::string> open_from_self(const SecretBytes& secret_key,
                                                       std::string_view payload) {
    auto plaintext = crypto::nip44_open_from_self(secret_key.bytes(), payload);
    if (!plaintext) {
        return std::unexpected(plaintext.error());
    }
    std::string opened(plaintext->begin(), plaintext->end());
    if (!text::is_valid_utf8(opened)) {
        return std::unexpected(std::string(invalid_channel_recipe_text));
    }
    return opened;
}

// Signs with the secret key and the public key text taken from the same state in the same step, so
// the two cannot come from different identities.
std::expected<crypto::SignedEvent, std::string> sign_in_step(IdentityState& state,
                                                             crypto::EventTemplate event,
                                                             std::size_t size_limit,
                                                             crypto::RandomSource& random) {
    auto public_key = identity_keys(state);
    if (!public_key) {
        return std::unexpected(public_key.error());
    }
    // The phase decides whether the person is signed in, and has_value guards the double
    // dereference below: the first star unwraps the expected, the second the optional.
    if (state.phase() != IdentityPhase::SignedIn || !public_key->has_value()) {
        return std::unexpected(std::string(sign_in_first_text));
    }
    return sign_relay_event_as(state.secret_key().bytes(), std::move(**public_key), std::move(event),
                               size_limit, random);
}

}  // namespace

std::expected<std::string, std::string> identity_public_key(const IdentityHost& host) {
    // identity_keys answers an optional inside an expected. An error is passed on as it is, while
    // an empty optional, meaning nobody is signed in, becomes a failure here;
    // identity_restore_check hands the same empty optional through as a success.
    return host.run_step([](IdentityState& state) -> std::expected<std::string, std::string> {
        auto public_key = identity_keys(state);
        if (!public_key) {
            return std::unexpected(std::move(public_key.error()));
        }
        if (!public_key->has_value()) {
            return std::unexpected(std::string(sign_in_first_text));
        }
        return std::move(**public_key);
    });
}

std::expected<std::optional<std::string>, std::string> identity_restore_check(const IdentityHost& host) {
    return host.run_step([](IdentityState& state) { return identity_keys(state); });
}

std::expected<crypto::SignedEvent, std::string> identity_sign_event(const IdentityHost& host,
                                                                    crypto::EventTemplate event,
                                                                    std::size_t size_limit) {
    return host.run_step([&](IdentityState& state) {
        // The template is moved out of the captured parameter, so a second run of this lambda
        // would sign a moved-from event.
        return sign_in_step(state, std::move(event), size_limit, host.random());
    });
}

std::expected<crypto::SignedEvent, std::string> identity_sign_request_auth(const IdentityHost& host,
                                                                           crypto::EventTemplate event) {
    return identity_sign_event(host, std::move(event), default_event_size_limit);
}

std::expected<OwnerAttestation, std::string> identity_authorize_agent(const IdentityHost& host,
                                                                      std::string_view owner,
                                                                      std::string_view agent_public_key) {
    return host.run_step([&](IdentityState& state) -> std::expected<OwnerAttestation, std::string> {
        // The form is checked first, so the key that enters the signed message is exactly 64
        // lowercase hex digits. An uppercase key is refused, not converted.
        if (!text::is_lower_hex(agent_public_key, 64)) {
            return std::unexpected(std::string(agent_key_form_text));
        }
        // This refusal comes before the key state is read, so equal keys give this text even when
        // nobody is signed in.
        if (owner.size() == 64 && owner == agent_public_key) {
            return std::unexpected(std::string(owner_is_agent_text));
        }
        auto signed_in = identity_keys(state);
        if (!signed_in) {
            return std::unexpected(std::move(signed_in.error()));
        }
        // Equality with the signed-in key is the owner's whole check.
        if (!signed_in->has_value() || **signed_in != owner) {
            return std::unexpected(std::string(owner_not_signed_in_text));
        }
        // The signed text is the 17-character prefix, the 64 digits and a closing colon, 82 bytes
        // in all. Whoever checks the signature must rebuild exactly these bytes, so the final
        // colon cannot be dropped.
        const std::string message = "nostr:agent-auth:" + std::string(agent_public_key) + ":";
        const auto digest =
            crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
        auto signature = crypto::schnorr_sign_digest(state.secret_key().bytes(), digest, host.random());
        if (!signature) {
            return std::unexpected(std::string(authorization_failed_text));
        }
        return OwnerAttestation{"auth", std::move(**signed_in), "", std::move(*signature)};
    });
}

// Makes no sign-in check of its own. The parsed key and the stated public key go together to
// identity_adopt_account_key, which decides the outcome.
std::expected<std::string, std::string> identity_adopt_account(const IdentityHost& host,
                                                               SecretBytes account_secret_key_text,
                                                               std::string account_public_key) {
    return host.run_step([&](IdentityState& state) -> std::expected<std::string, std::string> {
        auto secret_key = parse_account_key_hex(account_secret_key_text.view());
        // Cleared before the parse result is looked at, so the key text is gone on the refused
        // path as well as the accepted one.
        account_secret_key_text.clear();
        if (!secret_key) {
            return std::unexpected(std::move(secret_key.error()));
        }
        return identity_adopt_account_key(state, std::move(*secret_key), account_public_key);
    });
}

std::expected<std::string, std::string> identity_seal_kit(const IdentityHost& host, std::string text,
                                                          KitSealing direction) {
    return host.run_step([&](IdentityState& state) -> std::expected<std::string, std::string> {
        if (auto signed_in = require_signed_in(state); !signed_in) {
            return std::unexpected(std::move(signed_in.error()));
        }
        // Sealing needs fresh randomness from the host, while opening needs none but adds the
        // UTF-8 check of open_from_self.
        auto result = direction == KitSealing::Seal
                          ? crypto::nip44_seal_to_self(state.secret_key().bytes(), text, host.random())
                          : open_from_self(state.secret_key(), text);
        // Whichever direction failed, and for whatever reason, the caller gets the one recipe
        // text; the inner error is dropped.
        if (!result) {
            return std::unexpected(std::string(invalid_channel_recipe_text));
        }
        return result;
    });
}

std::expected<crypto::SignedEvent, std::string> identity_sign_sidebar(const IdentityHost& host,
                                                                      std::string payload,
                                                                      std::string address,
                                                                      std::uint64_t created_at) {
    return host.run_step([&](IdentityState& state) -> std::expected<crypto::SignedEvent, std::string> {
        if (auto signed_in = require_signed_in(state); !signed_in) {
            return std::unexpected(std::move(signed_in.error()));
        }
        // The payload is sealed before the event is built, because the event's id and signature
        // have to cover the ciphertext.
        auto sealed = crypto::nip44_seal_to_self(state.secret_key().bytes(), payload, host.random());
        if (!sealed) {
            return std::unexpected(std::string(sidebar_encryption_failed_text));
        }
        // The address goes into both tags. The decoder in identity_private_records.cpp files the
        // record under its d tag and refuses an event with more than one.
        crypto::EventTemplate event{
            .created_at = created_at,
            .kind = 30078,
            .tags = {{"d", address}, {"t", address}},
            .content = std::move(*sealed),
        };
        // The limit is applied to the event with its sealed content. NIP-44 pads and
        // base64-encodes, so a payload close to the limit in plain form no longer fits once
        // sealed.
        return sign_relay_event(state.secret_key().bytes(), std::move(event), sidebar_event_size_limit,
                                host.random());
    });
}

}  // namespace zuvo::app::identity
