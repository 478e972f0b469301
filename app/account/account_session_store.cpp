/*
 * Keeps the account's session token in one secure-store entry, found by the service name given at
 * construction and a fixed user. Loading, replacing and deleting meet the same entry and hold no
 * copy of it here, so each call asks the store afresh.
 */
#include "app/account/account_session_store.hpp"

#include <utility>

#include "app/identity/identity_credential.hpp"

namespace zuvo::app::account {
namespace {

std::unexpected<std::string> storage_failure() {
    return std::unexpected(std::string(account_session_storage_text));
}

}  // namespace

AccountSessionStore::AccountSessionStore(identity::SecureStore store, std::string service)
    : m_store(std::move(store)), m_service(std::move(service)) {}

std::expected<std::optional<SecretBytes>, std::string> AccountSessionStore::load_account_session() const {
    auto token = m_store.get(m_service, account_session_user);
    if (!token) {
        // Malformed bytes count as no saved token, so the person signs in again instead of being
        // told to unlock the store.
        if (token.error() == identity::SecureStoreError::EntryMalformed) {
            return std::optional<SecretBytes>();
        }
        return storage_failure();
    }
    return std::move(*token);
}

std::expected<void, std::string> AccountSessionStore::save_account_session(const SecretBytes& token) const {
    const auto removed = m_store.remove(m_service, account_session_user);
    // An absent entry is the normal first save. The removal has to come first, since put_if_absent
    // does not replace an entry.
    if (!removed && removed.error() != identity::SecureStoreError::EntryAbsent) {
        return storage_failure();
    }
    if (!m_store.put_if_absent(m_service, account_session_user, token)) {
        return storage_failure();
    }
    return {};
}

std::expected<void, std::string> AccountSessionStore::delete_account_session() const {
    const auto removed = m_store.remove(m_service, account_session_user);
    if (!removed && removed.error() != identity::SecureStoreError::EntryAbsent) {
        return storage_failure();
    }
    return {};
}

AccountSessionStore make_account_session_store() {
    return AccountSessionStore(identity::make_os_secure_store(), identity::identity_credential_service());
}

}  // namespace zuvo::app::account
