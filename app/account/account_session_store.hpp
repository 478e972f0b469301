#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/secure_store.hpp"
#include "core/secret.hpp"

namespace zuvo::app::account {

inline constexpr std::string_view account_session_user = "account-session";
inline constexpr std::string_view account_session_storage_text =
    "Your sign-in could not be saved in secure storage. Unlock it and retry.";

// The session token of the signed-in account, in one credential-store entry beside the
// person's identity (the same service, the user "account-session"). Every call blocks on the
// credential store: run it on the blocking pool. Every failure is `account_session_storage_text`.
class AccountSessionStore {
public:
    AccountSessionStore(identity::SecureStore store, std::string service);

    // The saved token; none when there is no entry or its bytes are not UTF-8.
    [[nodiscard]] std::expected<std::optional<SecretBytes>, std::string> load_account_session() const;
    // Replaces the entry: deletes any, then stores the token only if no entry has appeared since.
    [[nodiscard]] std::expected<void, std::string> save_account_session(const SecretBytes& token) const;
    // Deletes the entry; one that is not there counts as deleted.
    [[nodiscard]] std::expected<void, std::string> delete_account_session() const;

private:
    identity::SecureStore m_store;
    std::string m_service;
};

// The store of this user's desktop session, under the application's identity service.
AccountSessionStore make_account_session_store();

}  // namespace zuvo::app::account
