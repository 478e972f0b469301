/*
 * Reads, saves and deletes the person's secret key under two service names, the current and the
 * older one, and turns store codes into the texts that the person sees. The loaders answer with
 * codes; `StoredIdentityCredentialEntry` wraps them and the plain store calls, so its callers get
 * only texts. A missing entry is not a failure for reads and deletes. Saving goes to the current
 * name alone, while a read of that name can also write, because it copies the older entry over
 * when the current one is missing.
 */
#include "app/identity/identity_credential.hpp"

#include <utility>

#include "app/context/application_context.hpp"
#include "app/identity/account_keys.hpp"

namespace zuvo::app::identity {
namespace {

constexpr std::string_view unavailable_text =
    "Your account could not be accessed in secure storage. Unlock your credential store and retry.";
constexpr std::string_view present_text =
    "An account is already saved on this device; nothing was overwritten. Restart Zuvo.";
constexpr std::string_view denied_text =
    "Secure storage access was denied. Allow access and retry; nothing was changed.";
constexpr std::string_view busy_text = "Another Zuvo app is accessing secure storage. Retry shortly.";
constexpr std::string_view still_saved_text = "Your key is still saved in secure storage";

// The texts shared by reads and writes; the two differ only for codes 0 and 1.
std::string common_failure_text(SecureStoreError error) {
    switch (error) {
        case SecureStoreError::AccessDenied:
            return std::string(denied_text);
        case SecureStoreError::EntryMalformed:
            return std::string(damaged_saved_account_text);
        case SecureStoreError::EntryBusy:
            return std::string(busy_text);
        // Reads take out `EntryAbsent` before they get here and writes take out `EntryPresent`.
        // What is left of the two, such as `EntryAbsent` from a save, gets the same text as an
        // unavailable store.
        case SecureStoreError::EntryAbsent:
        case SecureStoreError::EntryPresent:
        case SecureStoreError::StoreUnavailable:
            break;
    }
    return std::string(unavailable_text);
}

std::expected<std::optional<SecretBytes>, std::string> read_with_texts(
    std::expected<std::optional<SecretBytes>, SecureStoreError> result) {
    if (!result) {
        if (auto text = identity_read_failure_text(result.error())) {
            return std::unexpected(std::move(*text));
        }
        return std::optional<SecretBytes>();
    }
    return std::move(*result);
}

std::expected<void, std::string> delete_with_texts(std::expected<void, SecureStoreError> result) {
    if (!result && result.error() != SecureStoreError::EntryAbsent) {
        return std::unexpected(identity_write_failure_text(result.error()));
    }
    return {};
}

}  // namespace

// Appended to a named string: g++ 12 at -O2 takes `std::string(...) + "..."` for a copy past
// the end of the short-string buffer (a false array-bounds warning).
std::string identity_credential_service() {
    std::string service(context::application_identifier);
    service.append(".identity");
    return service;
}

std::string identity_credential_older_service() {
    std::string service(context::application_identifier);
    service.append(".identity-store");
    return service;
}

std::expected<std::optional<SecretBytes>, SecureStoreError> load_identity_secret(
    const SecureStore& store, const IdentityCredentialNames& names) {
    const std::string& current = names.current_service;
    auto secret = store.get(current, identity_credential_user);
    if (!secret || secret->has_value()) {
        return secret;
    }
    const auto copied = store.migrate(names.older_service, current, identity_credential_user);
    // The second read decides, not the copy's result. If the copy fails with `EntryBusy` but
    // another app has saved the key meanwhile, the key is found here and the copy's error is
    // dropped.
    secret = store.get(current, identity_credential_user);
    if (!secret || secret->has_value()) {
        return secret;
    }
    // Still nothing: a failed copy must be reported, or an older key that couldn't be copied would
    // look like no account at all. An `EntryAbsent` from the copy becomes nothing again in
    // `read_with_texts`.
    if (!copied) {
        return std::unexpected(copied.error());
    }
    return secret;
}

std::expected<std::optional<SecretBytes>, SecureStoreError> load_identity_secret_legacy(
    const SecureStore& store, const IdentityCredentialNames& names) {
    return store.get(names.older_service, identity_credential_user);
}

std::expected<void, std::string> erase_identity_credentials(const SecureStore& store,
                                                            const IdentityCredentialNames& names) {
    // The older entry goes first. If the current one went first and the second removal failed, the
    // next `load_identity_secret` would copy the older key back and undo the deletion.
    for (const std::string* service : {&names.older_service, &names.current_service}) {
        const auto removed = store.remove(*service, identity_credential_user);
        if (!removed && removed.error() != SecureStoreError::EntryAbsent) {
            return std::unexpected(identity_write_failure_text(removed.error()));
        }
    }
    // Another copy may have saved a key again in between; only reading back proves it is gone.
    bool still_saved = false;
    // Both reads run even when the first finds a key. The first may itself copy a re-saved older
    // key to the current service, which still counts as saved. A read that fails with
    // `EntryAbsent` counts as gone; with another code the absence isn't proven, so the erase fails
    // with that code's text.
    for (const auto load : {&load_identity_secret, &load_identity_secret_legacy}) {
        const auto secret = load(store, names);
        if (!secret) {
            if (auto text = identity_read_failure_text(secret.error())) {
                return std::unexpected(std::move(*text));
            }
            continue;
        }
        still_saved = still_saved || secret->has_value();
    }
    if (still_saved) {
        return std::unexpected(std::string(still_saved_text));
    }
    return {};
}

std::optional<std::string> identity_read_failure_text(SecureStoreError error) {
    if (error == SecureStoreError::EntryAbsent) {
        return std::nullopt;
    }
    return common_failure_text(error);
}

std::string identity_write_failure_text(SecureStoreError error) {
    if (error == SecureStoreError::EntryPresent) {
        return std::string(present_text);
    }
    return common_failure_text(error);
}

std::expected<std::optional<SecretBytes>, std::string> StoredIdentityCredentialEntry::read_identity_secret() {
    return read_with_texts(load_identity_secret(m_store, m_names));
}

std::expected<void, std::string> StoredIdentityCredentialEntry::store_identity_secret(
    const SecretBytes& secret) {
    // A key that is already saved stays as it is and the answer is `EntryPresent`, whose text says
    // that nothing was overwritten.
    const auto stored = m_store.put_if_absent(m_names.current_service, identity_credential_user, secret);
    if (!stored) {
        return std::unexpected(identity_write_failure_text(stored.error()));
    }
    return {};
}

// Removes the current entry alone. While an older one remains, the next `read_identity_secret`
// copies its key back, so a full removal needs `delete_older_identity_entry` too.
std::expected<void, std::string> StoredIdentityCredentialEntry::delete_human_identity_entry() {
    return delete_with_texts(m_store.remove(m_names.current_service, identity_credential_user));
}

std::expected<std::optional<SecretBytes>, std::string>
StoredIdentityCredentialEntry::read_older_identity_secret() {
    return read_with_texts(load_identity_secret_legacy(m_store, m_names));
}

std::expected<void, std::string> StoredIdentityCredentialEntry::delete_older_identity_entry() {
    return delete_with_texts(m_store.remove(m_names.older_service, identity_credential_user));
}

}  // namespace zuvo::app::identity
