/*
 * Guards entries of the operating system's credential store with name limits, text checks and one
 * lock file per entry. A change checks the name, prepares the lock folder, takes the entry's lock
 * and only then calls the backend, while a plain read goes to the backend directly. Locks are held
 * by local objects and end when the operation returns. Backend failures are translated into
 * SecureStoreError on the way out, and a missing entry counts as an empty answer when reading but
 * as an error when removing.
 */
#include "app/identity/secure_store.hpp"

#include <system_error>
#include <utility>

#include "core/crypto/hashing.hpp"
#include "core/expected_macros.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "platform/credentials/secret_service_backend.hpp"
#include "platform/known_folders.hpp"
#include "platform/lock_file.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::identity {
namespace {

// Ambiguous becomes EntryMalformed because no single entry can be answered for the name.
// Unavailable, and a code outside the listed ones, ends as StoreUnavailable.
SecureStoreError store_error_of(platform::CredentialFailure failure) {
    switch (failure) {
        case platform::CredentialFailure::NotFound:
            return SecureStoreError::EntryAbsent;
        case platform::CredentialFailure::AccessDenied:
            return SecureStoreError::AccessDenied;
        case platform::CredentialFailure::Ambiguous:
            return SecureStoreError::EntryMalformed;
        case platform::CredentialFailure::Unavailable:
            break;
    }
    return SecureStoreError::StoreUnavailable;
}

// The limits of an entry's name, checked before the store is asked.
std::expected<platform::CredentialKey, SecureStoreError> open_entry(std::string_view service,
                                                                    std::string_view user) {
    // Counts bytes, with one for a separator. A 513-byte user with a 32,253-byte service gives
    // exactly 32,767 and passes; one more byte in either is refused.
    const std::size_t target_name_length = user.size() + 1 + service.size();
    if (user.size() > credential_user_limit || target_name_length > credential_target_name_limit) {
        return std::unexpected(SecureStoreError::StoreUnavailable);
    }
    return platform::CredentialKey{std::string(service), std::string(user)};
}

// Held for one operation; destroying the lock file unlocks and closes it, ignoring any failure.
std::expected<platform::LockFile, SecureStoreError> take_entry_lock(const std::filesystem::path& folder,
                                                                    std::string_view service,
                                                                    std::string_view user) {
    auto lock = platform::try_lock_file(folder / credential_lock_file_name(service, user),
                                        platform::LockMode::Exclusive);
    if (!lock) {
        // Only a lock held elsewhere is EntryBusy, which a later try may get past; other lock
        // errors count as an unusable store.
        return std::unexpected(lock.error().kind == platform::LockErrorKind::Held
                                   ? SecureStoreError::EntryBusy
                                   : SecureStoreError::StoreUnavailable);
    }
    return std::move(*lock);
}

// A read as `get` answers it, for a name whose limits were checked.
std::expected<std::optional<SecretBytes>, SecureStoreError> read_entry(platform::CredentialBackend& backend,
                                                                       const platform::CredentialKey& key) {
    auto secret = backend.read(key);
    if (!secret) {
        // Absence is a normal answer for a read, so it is taken out before store_error_of would
        // turn it into EntryAbsent.
        if (secret.error() == platform::CredentialFailure::NotFound) {
            return std::optional<SecretBytes>();
        }
        return std::unexpected(store_error_of(secret.error()));
    }
    // Text that is not UTF-8 is reported as malformed, so callers of a read get only well-formed
    // secrets.
    if (!text::is_valid_utf8(secret->view())) {
        return std::unexpected(SecureStoreError::EntryMalformed);
    }
    return std::optional<SecretBytes>(std::move(*secret));
}

}  // namespace

std::string credential_lock_file_name(std::string_view service, std::string_view user) {
    std::string named;
    named.reserve(service.size() + 1 + user.size());
    // The zero byte keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
    // hash alike and share a lock. Changing this layout would let copies of the program that use
    // different layouts miss each other's locks.
    named.append(service).push_back('\0');
    named.append(user);
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(named.data()), named.size()));
    return text::hex_encode(digest) + ".lock";
}

SecureStore::SecureStore(std::shared_ptr<platform::CredentialBackend> backend,
                         std::optional<std::filesystem::path> profile_folder)
    : m_backend(std::move(backend)), m_profile_folder(std::move(profile_folder)) {}

// Creates the folders as well as naming them, so asking for the path can write to disk. A relative
// profile folder is refused because it would depend on the working directory, and two processes
// could then lock different files for the same entry.
std::expected<std::filesystem::path, SecureStoreError> SecureStore::lock_folder() const {
    if (!m_profile_folder || !m_profile_folder->is_absolute()) {
        return std::unexpected(SecureStoreError::StoreUnavailable);
    }
    auto folder = *m_profile_folder / ".zuvo" / "credential-locks";
    if (!platform::create_private_folders(folder)) {
        return std::unexpected(SecureStoreError::StoreUnavailable);
    }
    return folder;
}

std::expected<std::optional<SecretBytes>, SecureStoreError> SecureStore::get(std::string_view service,
                                                                             std::string_view user) const {
    ZUVO_ASSIGN_OR_RETURN(const auto key, open_entry(service, user));
    return read_entry(*m_backend, key);
}

std::expected<void, SecureStoreError> SecureStore::put_if_absent(std::string_view service,
                                                                 std::string_view user,
                                                                 const SecretBytes& secret) const {
    // The name is checked before lock_folder, so a refused name creates no folders.
    ZUVO_ASSIGN_OR_RETURN(const auto key, open_entry(service, user));
    ZUVO_ASSIGN_OR_RETURN(const auto folder, lock_folder());
    if (!text::is_valid_utf8(secret.view())) {
        return std::unexpected(SecureStoreError::EntryMalformed);
    }
    // Held until the function returns, so that the read and the write below form one step;
    // otherwise another copy could save an entry between them.
    ZUVO_ASSIGN_OR_RETURN(const auto lock, take_entry_lock(folder, service, user));
    ZUVO_ASSIGN_OR_RETURN(const auto existing, read_entry(*m_backend, key));
    if (existing.has_value()) {
        return std::unexpected(SecureStoreError::EntryPresent);
    }
    // Measured in UTF-16 units, not bytes: a four-byte emoji counts as 2. Because this follows the
    // read, an oversized secret for an existing entry is answered with EntryPresent.
    if (text::utf16_length(secret.view()) > credential_secret_utf16_unit_limit) {
        return std::unexpected(SecureStoreError::StoreUnavailable);
    }
    const auto written = m_backend->write_new(key, secret);
    if (!written) {
        return std::unexpected(store_error_of(written.error()));
    }
    return {};
}

std::expected<void, SecureStoreError> SecureStore::remove(std::string_view service,
                                                          std::string_view user) const {
    ZUVO_ASSIGN_OR_RETURN(const auto key, open_entry(service, user));
    ZUVO_ASSIGN_OR_RETURN(const auto folder, lock_folder());
    ZUVO_ASSIGN_OR_RETURN(const auto lock, take_entry_lock(folder, service, user));
    // The backend's NotFound comes back as EntryAbsent through store_error_of.
    const auto removed = m_backend->remove(key);
    if (!removed) {
        return std::unexpected(store_error_of(removed.error()));
    }
    return {};
}

std::expected<void, SecureStoreError> SecureStore::migrate(std::string_view from_service,
                                                           std::string_view to_service,
                                                           std::string_view user) const {
    ZUVO_ASSIGN_OR_RETURN(const auto folder, lock_folder());
    // The source stays locked while the destination is written, so no copy races a change of it.
    ZUVO_ASSIGN_OR_RETURN(const auto source_lock, take_entry_lock(folder, from_service, user));
    // get takes no lock of its own, so it can run while the source lock is held.
    ZUVO_ASSIGN_OR_RETURN(const auto secret, get(from_service, user));
    if (!secret.has_value()) {
        return {};
    }
    // This takes the destination's lock while the source's is still held. Since locks are tried
    // without waiting, two migrations in opposite directions can fail with EntryBusy but cannot
    // deadlock.
    const auto copied = put_if_absent(to_service, user, *secret);
    // An entry already at the destination is kept and counts as success, so running the migration
    // again does no harm.
    if (!copied && copied.error() != SecureStoreError::EntryPresent) {
        return std::unexpected(copied.error());
    }
    return {};
}

// Without a home folder the store is still made: reads work, while changes fail with
// StoreUnavailable when they ask for the lock folder.
SecureStore make_os_secure_store() {
    auto home = platform::known_folder(platform::KnownFolder::Home);
    std::optional<std::filesystem::path> profile_folder;
    if (home) {
        profile_folder = std::move(*home);
    }
    return SecureStore(platform::make_secret_service_backend(), std::move(profile_folder));
}

}  // namespace zuvo::app::identity
