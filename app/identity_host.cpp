/*
 * Keeps the identity state in one shared block; sign-out begins under that block's mutex and can
 * be const because only the pointed-to state changes.
 */
#include "app/identity_host.hpp"

namespace zuvo::app {

IdentityHost::IdentityHost(std::unique_ptr<IdentityCredentialEntry> credential_entry,
                           std::shared_ptr<crypto::RandomSource> random)
    : m_shared(std::make_shared<Shared>(std::move(credential_entry), std::move(random))) {}

void IdentityHost::begin_sign_out() const {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->state.begin_signing_out();
}

}  // namespace zuvo::app
