#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/identity/identity_state.hpp"
#include "core/crypto/random_source.hpp"

namespace zuvo::app::identity {

inline constexpr std::string_view identity_unavailable_text = "Identity is unavailable; restart the app";
inline constexpr std::string_view identity_incomplete_text = "Identity operation could not complete";

// The one handle on the person's key: a cheaply copyable, shared hold on one IdentityState
// behind one lock. Every use of the key runs as a step under that lock, so identity work runs
// one step at a time; the credential store's lock files are only ever taken inside it.
//
// Steps block (on the lock, on the credential store and on key work): run them on the blocking
// pool, never on an asynchronous worker or the main thread.
class IdentityHost {
public:
    IdentityHost(std::unique_ptr<IdentityCredentialEntry> credential_entry,
                 std::shared_ptr<crypto::RandomSource> random);

    // Runs `step` (IdentityState& -> std::expected<T, std::string>) with exclusive access to the
    // state, waiting for the lock. A step that throws has failed abnormally: it answers
    // `identity_incomplete_text` and marks the lock poisoned, after which every step answers
    // `identity_unavailable_text` without running.
    template <typename Step>
    std::invoke_result_t<Step&, IdentityState&> run_step(Step step) const;

    // Where signatures draw their auxiliary randomness and seals their nonces.
    [[nodiscard]] crypto::RandomSource& random() const { return *m_shared->random; }

    // The sign-out transition: waits for the lock (also when it is poisoned), wipes a held key
    // and moves to SigningOut for the rest of the process.
    void begin_sign_out() const;

    // The end of the process: ends the credential store's calls in flight (a keyring that never
    // answers holds the identity lock meanwhile) and refuses later ones. Takes no lock.
    void stop_credential_calls() const;

private:
    struct Shared {
        Shared(std::unique_ptr<IdentityCredentialEntry> entry, std::shared_ptr<crypto::RandomSource> source)
            : state(std::move(entry)),
              credential_entry(&state.credential_entry()),
              random(std::move(source)) {}

        std::mutex mutex;
        bool poisoned = false;
        IdentityState state;
        // The state's entry, which never changes, reached without the lock to stop its calls.
        IdentityCredentialEntry* const credential_entry;
        std::shared_ptr<crypto::RandomSource> random;
    };

    std::shared_ptr<Shared> m_shared;
};

template <typename Step>
std::invoke_result_t<Step&, IdentityState&> IdentityHost::run_step(Step step) const {
    using Result = std::invoke_result_t<Step&, IdentityState&>;
    // The copy keeps the state alive for the whole step, even while the application exits.
    const std::shared_ptr<Shared> shared = m_shared;
    const std::lock_guard lock(shared->mutex);
    if (shared->poisoned) {
        return Result(std::unexpect, std::string(identity_unavailable_text));
    }
    try {
        return step(shared->state);
    } catch (...) {
        shared->poisoned = true;
        return Result(std::unexpect, std::string(identity_incomplete_text));
    }
}

// The host of this process: the person's entry in the desktop session's credential store, and
// the kernel's random source.
IdentityHost make_identity_host();

// Runs `work` (const SecretBytes& secret_key, const std::string& public_key_text ->
// std::expected<T, std::string>) with the signed-in keys, after the key check; nobody signed in
// answers "Sign in first".
template <typename Work>
auto identity_run_blocking(const IdentityHost& host, Work work) {
    using Result = std::invoke_result_t<Work&, const SecretBytes&, const std::string&>;
    return host.run_step([&work](IdentityState& state) -> Result {
        auto public_key = identity_keys(state);
        if (!public_key) {
            return Result(std::unexpect, std::move(public_key.error()));
        }
        if (!public_key->has_value()) {
            return Result(std::unexpect, std::string(sign_in_first_text));
        }
        return work(state.secret_key(), **public_key);
    });
}

}  // namespace zuvo::app::identity
