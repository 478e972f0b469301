#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/identity_credential.hpp"
#include "core/secret.hpp"

namespace zuvo::app::identity {

inline constexpr std::string_view signing_out_text = "Zuvo is signing out";
inline constexpr std::string_view sign_in_first_text = "Sign in first";
inline constexpr std::string_view different_account_text =
    "This device is signed in to a different account. Sign out first.";

enum class IdentityPhase : std::uint8_t {
    // The saved secret has not been read in this process.
    Unread = 0,
    // It was read and nobody is signed in.
    Absent = 1,
    SignedIn = 2,
    // A sign-out has begun; no key is available for the rest of the process.
    SigningOut = 3,
};

// What this process knows of the person's key, and where the key is saved. The secret key is
// held only while signed in; it is wiped whenever it is replaced or dropped.
class IdentityState {
public:
    explicit IdentityState(std::unique_ptr<IdentityCredentialEntry> credential_entry)
        : m_credential_entry(std::move(credential_entry)) {}

    [[nodiscard]] IdentityPhase phase() const { return m_phase; }
    [[nodiscard]] IdentityCredentialEntry& credential_entry() { return *m_credential_entry; }
    // The 32-byte secret key; empty unless signed in.
    [[nodiscard]] const SecretBytes& secret_key() const { return m_secret_key; }

    void mark_absent();
    void sign_in(SecretBytes secret_key);
    void begin_signing_out();

private:
    std::unique_ptr<IdentityCredentialEntry> m_credential_entry;
    IdentityPhase m_phase = IdentityPhase::Unread;
    SecretBytes m_secret_key;
};

// The key check every identity operation runs first: reads the saved secret once per process
// and answers the signed-in public key text, nothing when nobody is signed in, or a failure
// text. A damaged or unreadable saved secret leaves the state unread, so the next operation
// reads again.
std::expected<std::optional<std::string>, std::string> identity_keys(IdentityState& state);

// Makes an account's key this device's identity: it must match the account's public key text
// and no other identity may be signed in or saved. Saves the nsec text only when no entry
// exists. Answers the public key text.
std::expected<std::string, std::string> identity_adopt_account_key(IdentityState& state,
                                                                   SecretBytes secret_key,
                                                                   std::string_view expected_public_key);

}  // namespace zuvo::app::identity
