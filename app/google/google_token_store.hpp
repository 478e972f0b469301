#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/secure_store.hpp"
#include "core/secret.hpp"

namespace zuvo::app::google {

inline constexpr std::string_view google_storage_text =
    "The Google sign-in could not be kept in secure storage. Unlock it and retry.";

// Where an agent's Google refresh token lives. Every operation blocks on the credential store:
// run each one as a job of the blocking pool. Every failure is `google_storage_text`.
class GoogleTokenStore {
public:
    virtual ~GoogleTokenStore() = default;
    // The stored token; none when there is no entry or its bytes are not UTF-8.
    [[nodiscard]] virtual std::expected<std::optional<SecretBytes>, std::string> load_refresh_token(
        std::string_view pubkey) const = 0;
    // Replaces any earlier entry: deletes it, then writes only if none has appeared since.
    [[nodiscard]] virtual std::expected<void, std::string> store_refresh_token(
        std::string_view pubkey, const SecretBytes& token) const = 0;
    // An entry that is not there counts as deleted.
    [[nodiscard]] virtual std::expected<void, std::string> delete_refresh_token(
        std::string_view pubkey) const = 0;
};

// The application identifier and ".google".
std::string google_token_service();
// "agent:" and the key as the caller gives it.
std::string google_token_user(std::string_view pubkey);

// One credential-store entry per agent, under `google_token_service()`.
class KeyringGoogleTokenStore final : public GoogleTokenStore {
public:
    explicit KeyringGoogleTokenStore(identity::SecureStore store);

    [[nodiscard]] std::expected<std::optional<SecretBytes>, std::string> load_refresh_token(
        std::string_view pubkey) const override;
    [[nodiscard]] std::expected<void, std::string> store_refresh_token(
        std::string_view pubkey, const SecretBytes& token) const override;
    [[nodiscard]] std::expected<void, std::string> delete_refresh_token(
        std::string_view pubkey) const override;

private:
    identity::SecureStore m_store;
};

}  // namespace zuvo::app::google
