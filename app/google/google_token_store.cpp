/*
 * Keeps one Google refresh token per agent in the credential store, under a service name common to
 * all agents and a user name built from the agent's key. Storing is built on deleting, and the
 * store's various errors are reduced to one text for the user, except the two that count as having
 * no token.
 */
#include "app/google/google_token_store.hpp"

#include <utility>

#include "app/context/application_context.hpp"

namespace zuvo::app::google {
namespace {

std::unexpected<std::string> token_storage_failure() {
    return std::unexpected(std::string(google_storage_text));
}

}  // namespace

std::string google_token_service() {
    std::string service(context::application_identifier);
    service.append(".google");
    return service;
}

std::string google_token_user(std::string_view pubkey) {
    std::string user("agent:");
    user.append(pubkey);
    return user;
}

KeyringGoogleTokenStore::KeyringGoogleTokenStore(identity::SecureStore store) : m_store(std::move(store)) {}

std::expected<std::optional<SecretBytes>, std::string> KeyringGoogleTokenStore::load_refresh_token(
    std::string_view pubkey) const {
    // The store hands back its bytes in a wiping buffer and refuses an entry that is not text.
    auto token = m_store.get(google_token_service(), google_token_user(pubkey));
    if (!token) {
        // An unreadable entry is reported as no token, not as an error. Other errors stay errors,
        // so a store that cannot be opened is not mistaken for an agent that never signed in.
        if (token.error() == identity::SecureStoreError::EntryMalformed) {
            return std::optional<SecretBytes>();
        }
        return token_storage_failure();
    }
    return std::move(*token);
}

std::expected<void, std::string> KeyringGoogleTokenStore::store_refresh_token(
    std::string_view pubkey, const SecretBytes& token) const {
    // The write below succeeds only when there is no entry, so the old one has to go first.
    if (auto deleted = delete_refresh_token(pubkey); !deleted) {
        return deleted;
    }
    if (!m_store.put_if_absent(google_token_service(), google_token_user(pubkey), token)) {
        return token_storage_failure();
    }
    return {};
}

std::expected<void, std::string> KeyringGoogleTokenStore::delete_refresh_token(
    std::string_view pubkey) const {
    const auto removed = m_store.remove(google_token_service(), google_token_user(pubkey));
    // Accepting an absent entry is also what lets a first token be stored, as storing begins with
    // this call.
    if (!removed && removed.error() != identity::SecureStoreError::EntryAbsent) {
        return token_storage_failure();
    }
    return {};
}

}  // namespace zuvo::app::google
