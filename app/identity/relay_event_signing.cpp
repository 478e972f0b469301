/*
 * Wraps the crypto signing calls so that their failure codes become texts a person can read. Both
 * entry points hand the event, size limit and random source straight on and differ only in who
 * supplies the public key text. The secret key is only viewed through a span, so the caller must
 * keep its bytes alive during the call.
 */
#include "app/identity/relay_event_signing.hpp"

#include "app/identity/account_keys.hpp"
#include "core/crypto/event_signing.hpp"

namespace zuvo::app::identity {
namespace {

// SignatureFailed leaves the switch and shares the general text at the end, which also answers a
// code outside the listed ones.
std::string_view failure_text(crypto::SigningFailure failure) {
    switch (failure) {
        case crypto::SigningFailure::InvalidSecretKey:
            return unusable_key_text;
        case crypto::SigningFailure::NotUtf8:
            return event_encoding_failed_text;
        case crypto::SigningFailure::TooLarge:
            return event_too_large_text;
        case crypto::SigningFailure::SignatureFailed:
            break;
    }
    return event_signing_failed_text;
}

}  // namespace

std::expected<crypto::SignedEvent, std::string> sign_relay_event(std::span<const std::uint8_t> secret_key,
                                                                 crypto::EventTemplate event,
                                                                 std::size_t size_limit,
                                                                 crypto::RandomSource& random) {
    // The template is moved into the signer, so a caller that wants to retry after a failure needs
    // its own copy.
    auto signed_event = crypto::sign_event(secret_key, std::move(event), size_limit, random);
    if (!signed_event) {
        return std::unexpected(std::string(failure_text(signed_event.error())));
    }
    return std::move(*signed_event);
}

// Takes a public key text the caller already holds. Nothing here compares it with `secret_key`, so
// the two must belong together.
std::expected<crypto::SignedEvent, std::string> sign_relay_event_as(std::span<const std::uint8_t> secret_key,
                                                                    std::string public_key_text,
                                                                    crypto::EventTemplate event,
                                                                    std::size_t size_limit,
                                                                    crypto::RandomSource& random) {
    auto signed_event =
        crypto::sign_event_as(secret_key, std::move(public_key_text), std::move(event), size_limit, random);
    if (!signed_event) {
        return std::unexpected(std::string(failure_text(signed_event.error())));
    }
    return std::move(*signed_event);
}

}  // namespace zuvo::app::identity
