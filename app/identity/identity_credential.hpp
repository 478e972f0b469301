#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity/secure_store.hpp"
#include "core/secret.hpp"

namespace zuvo::app::identity {

// The person's secret key text is kept under the current service; builds before it used the
// older one, from which the first read copies the secret over (the older entry stays).
std::string identity_credential_service();
std::string identity_credential_older_service();
inline constexpr std::string_view identity_credential_user = "human";

// The two services of the identity entries; tests name their own so that they never meet a
// real identity.
struct IdentityCredentialNames {
    std::string current_service = identity_credential_service();
    std::string older_service = identity_credential_older_service();
};

// The current identity secret, nothing, or a code; copies the older entry first when the
// current one is missing.
std::expected<std::optional<SecretBytes>, SecureStoreError> load_identity_secret(
    const SecureStore& store, const IdentityCredentialNames& names = {});
// The older identity secret only, nothing, or a code.
std::expected<std::optional<SecretBytes>, SecureStoreError> load_identity_secret_legacy(
    const SecureStore& store, const IdentityCredentialNames& names = {});
// Deletes both identity entries and reads both back to prove that neither remains.
std::expected<void, std::string> erase_identity_credentials(const SecureStore& store,
                                                            const IdentityCredentialNames& names = {});

// The texts that the person sees for a store code: reads answer nothing for a missing entry,
// writes (store and delete) have a text for every code.
std::optional<std::string> identity_read_failure_text(SecureStoreError error);
std::string identity_write_failure_text(SecureStoreError error);

// The person's identity entry, as the identity state reads, stores and deletes it. Failures are
// the texts above.
class IdentityCredentialEntry {
public:
    virtual ~IdentityCredentialEntry() = default;

    virtual std::expected<std::optional<SecretBytes>, std::string> read_identity_secret() = 0;
    // Writes only when no identity is saved.
    virtual std::expected<void, std::string> store_identity_secret(const SecretBytes& secret) = 0;
    // Success also when there was nothing to delete.
    virtual std::expected<void, std::string> delete_human_identity_entry() = 0;
    virtual std::expected<std::optional<SecretBytes>, std::string> read_older_identity_secret() = 0;
    virtual std::expected<void, std::string> delete_older_identity_entry() = 0;
    // Ends the store's calls in flight and refuses later ones; safe from any thread, without
    // the identity lock, which a call in flight holds.
    virtual void stop_calls() {}
};

// The entry over the credential store.
class StoredIdentityCredentialEntry final : public IdentityCredentialEntry {
public:
    explicit StoredIdentityCredentialEntry(SecureStore store, IdentityCredentialNames names = {})
        : m_store(std::move(store)), m_names(std::move(names)) {}

    std::expected<std::optional<SecretBytes>, std::string> read_identity_secret() override;
    std::expected<void, std::string> store_identity_secret(const SecretBytes& secret) override;
    std::expected<void, std::string> delete_human_identity_entry() override;
    std::expected<std::optional<SecretBytes>, std::string> read_older_identity_secret() override;
    std::expected<void, std::string> delete_older_identity_entry() override;
    void stop_calls() override { m_store.stop_calls(); }

private:
    SecureStore m_store;
    IdentityCredentialNames m_names;
};

}  // namespace zuvo::app::identity
