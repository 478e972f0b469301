/*
 * Sets up the shared state that the copies of a host hold together, and gives sign-out and
 * shutdown their own ways in besides `run_step`.
 */
#include "app/identity/identity_host.hpp"

#include "platform/system_random_source.hpp"

namespace zuvo::app::identity {

IdentityHost::IdentityHost(std::unique_ptr<IdentityCredentialEntry> credential_entry,
                           std::shared_ptr<crypto::RandomSource> random)
    : m_shared(std::make_shared<Shared>(std::move(credential_entry), std::move(random))) {}

void IdentityHost::begin_sign_out() const {
    // Waiting here lets a running step finish with its key before the key is wiped.
    const std::lock_guard lock(m_shared->mutex);
    m_shared->state.begin_signing_out();
}

void IdentityHost::stop_credential_calls() const {
    m_shared->credential_entry->stop_calls();
}

IdentityHost make_identity_host() {
    return IdentityHost(std::make_unique<StoredIdentityCredentialEntry>(make_os_secure_store()),
                        std::make_shared<platform::SystemRandomSource>());
}

}  // namespace zuvo::app::identity
