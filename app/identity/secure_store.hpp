#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret.hpp"
#include "platform/credentials/credential_backend.hpp"
#include "platform/credentials/credential_store_error.hpp"

namespace zuvo::app::identity {

// Why a credential-store operation failed; each caller turns the code into a text of its own.
using SecureStoreError = platform::CredentialStoreError;

// Limits every entry must meet before the store is asked at all.
inline constexpr std::size_t credential_user_limit = 513;
inline constexpr std::size_t credential_target_name_limit = 32'767;
inline constexpr std::size_t credential_secret_utf16_unit_limit = 1'280;

// The name of an entry's lock file: the lowercase hexadecimal SHA-256 of the service, one zero
// byte and the user, then ".lock". The same pair gets the same name in every copy of Zuvo.
std::string credential_lock_file_name(std::string_view service, std::string_view user);

// Small secrets kept in the operating system's credential store, one entry per (service, user).
// Every change of an entry runs under the entry's own lock file in the profile folder's
// ".zuvo/credential-locks", tried once without waiting, so two copies of Zuvo never change one
// entry at once; a held lock is EntryBusy at once. Reads take no lock. Calls block (on the
// store, which may prompt to unlock); run them on the blocking pool.
class SecureStore {
public:
    // `profile_folder` is the user's home; without one, or with a relative one, every operation
    // that needs a lock fails with StoreUnavailable.
    SecureStore(std::shared_ptr<platform::CredentialBackend> backend,
                std::optional<std::filesystem::path> profile_folder);

    // The saved secret, or nothing when there is no entry.
    [[nodiscard]] std::expected<std::optional<SecretBytes>, SecureStoreError> get(
        std::string_view service, std::string_view user) const;
    // Saves the secret only when no entry exists; an existing entry is EntryPresent and stays.
    [[nodiscard]] std::expected<void, SecureStoreError> put_if_absent(std::string_view service,
                                                                      std::string_view user,
                                                                      const SecretBytes& secret) const;
    // Deletes the entry; a missing one is EntryAbsent, and the caller decides if that is fine.
    [[nodiscard]] std::expected<void, SecureStoreError> remove(std::string_view service,
                                                               std::string_view user) const;
    // Copies the entry of `from_service` to `to_service` unless the destination already holds
    // one; the source stays. A missing source is success.
    [[nodiscard]] std::expected<void, SecureStoreError> migrate(std::string_view from_service,
                                                                std::string_view to_service,
                                                                std::string_view user) const;

    // Where the lock files live, or StoreUnavailable without a usable profile folder.
    [[nodiscard]] std::expected<std::filesystem::path, SecureStoreError> lock_folder() const;

    // Ends the store's calls in flight and refuses later ones as StoreUnavailable; from any
    // thread, at the end of the process.
    void stop_calls() const { m_backend->stop_calls(); }

private:
    std::shared_ptr<platform::CredentialBackend> m_backend;
    std::optional<std::filesystem::path> m_profile_folder;
};

// The store of this user's desktop session: the Secret Service, with locks under $HOME.
SecureStore make_os_secure_store();

}  // namespace zuvo::app::identity
