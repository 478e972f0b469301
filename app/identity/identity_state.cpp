/*
 * Keeps this process's view of the signed-in key in step with the saved credential entry. An
 * Unread state is settled by one successful read of that entry, into Absent or SignedIn, and later
 * checks answer from memory. Adopting a key runs the same check first, looks at the entry once
 * more, stores the nsec and only then changes the state. No lock is taken here, so the caller must
 * keep steps on one state from overlapping.
 */
#include "app/identity/identity_state.hpp"

#include <utility>

#include "app/identity/account_keys.hpp"
#include "core/crypto/keys.hpp"

namespace zuvo::app::identity {

// The key is cleared along with the phase change, which keeps the rule that only SignedIn holds
// one.
void IdentityState::mark_absent() {
    m_secret_key.clear();
    m_phase = IdentityPhase::Absent;
}

// Takes ownership of the key without checking it; both callers here derive its public key first.
void IdentityState::sign_in(SecretBytes secret_key) {
    m_secret_key = std::move(secret_key);
    m_phase = IdentityPhase::SignedIn;
}

// identity_keys answers this phase before it looks at the entry, so a saved secret that still
// exists is not read back in.
void IdentityState::begin_signing_out() {
    m_secret_key.clear();
    m_phase = IdentityPhase::SigningOut;
}

std::expected<std::optional<std::string>, std::string> identity_keys(IdentityState& state) {
    switch (state.phase()) {
        case IdentityPhase::SigningOut:
            return std::unexpected(std::string(signing_out_text));
        case IdentityPhase::Absent:
            return std::optional<std::string>();
        case IdentityPhase::SignedIn: {
            auto public_key = crypto::public_key_hex(state.secret_key().bytes());
            if (!public_key) {
                return std::unexpected(std::string(unusable_key_text));
            }
            return std::optional<std::string>(std::move(*public_key));
        }
        // The one phase that leaves the switch and goes on to read the store.
        case IdentityPhase::Unread:
            break;
    }
    auto saved = state.credential_entry().read_identity_secret();
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // Absence is remembered, so later calls return nothing without asking the store again.
    if (!saved->has_value()) {
        state.mark_absent();
        return std::optional<std::string>();
    }
    // The saved text is wiped when `saved` goes; only the 32 decoded bytes are kept.
    auto secret_key = parse_saved_nsec((*saved)->view());
    if (!secret_key) {
        return std::unexpected(std::move(secret_key.error()));
    }
    // Derived before sign_in, so a secret that parses but cannot form a key pair leaves the state
    // Unread.
    auto public_key = crypto::public_key_hex(secret_key->bytes());
    if (!public_key) {
        return std::unexpected(std::string(damaged_saved_account_text));
    }
    state.sign_in(std::move(*secret_key));
    return std::optional<std::string>(std::move(*public_key));
}

std::expected<std::string, std::string> identity_adopt_account_key(IdentityState& state,
                                                                   SecretBytes secret_key,
                                                                   std::string_view expected_public_key) {
    auto public_key = crypto::public_key_hex(secret_key.bytes());
    if (!public_key) {
        return std::unexpected(std::string(unusable_key_text));
    }
    if (*public_key != expected_public_key) {
        return std::unexpected(std::string(unverified_account_text));
    }
    // After this succeeds the state is either SignedIn or Absent; signing out and read failures
    // have already returned.
    const auto signed_in = identity_keys(state);
    if (!signed_in) {
        return std::unexpected(signed_in.error());
    }
    if (signed_in->has_value()) {
        // Adopting the account that is already signed in succeeds and writes nothing.
        if (**signed_in == *public_key) {
            return std::move(*public_key);
        }
        return std::unexpected(std::string(different_account_text));
    }
    // Another copy of Zuvo may have saved an identity since this one found none.
    const auto saved = state.credential_entry().read_identity_secret();
    if (!saved) {
        return std::unexpected(saved.error());
    }
    if (saved->has_value()) {
        return std::unexpected(std::string(different_account_text));
    }
    const auto nsec = encode_private_key(secret_key.bytes());
    if (!nsec) {
        return std::unexpected(nsec.error());
    }
    // Stored before sign_in, so a failed save leaves the state Absent instead of holding a key the
    // next start would not find.
    const auto stored = state.credential_entry().store_identity_secret(*nsec);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    state.sign_in(std::move(secret_key));
    return std::move(*public_key);
}

}  // namespace zuvo::app::identity
