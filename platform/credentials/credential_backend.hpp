#pragma once

#include <expected>
#include <string>

#include "core/secret.hpp"

namespace zuvo::platform {

// One saved secret is named by the pair (service, user), used exactly as given.
struct CredentialKey {
    std::string service;
    std::string user;

    friend bool operator==(const CredentialKey&, const CredentialKey&) = default;
    friend auto operator<=>(const CredentialKey&, const CredentialKey&) = default;
};

enum class CredentialFailure {
    NotFound,
    // The store is there but refused us: a locked keyring whose unlock was dismissed, or a denial.
    AccessDenied,
    // More than one saved item answers to the same name, so none of them can be trusted as the one.
    Ambiguous,
    // No store in this session, or any other failure of it.
    Unavailable,
};

// The operating system's credential store, reduced to what the secure store needs. Exclusion
// between writers is the caller's job (lock files); the backend only reads, writes and deletes.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;

    // The stored bytes, or NotFound.
    virtual std::expected<SecretBytes, CredentialFailure> read(const CredentialKey& key) = 0;
    // Saves the secret under a name that has no entry yet (the caller has just read NotFound while
    // holding the entry's lock). An item that another program saved under the name is not replaced.
    virtual std::expected<void, CredentialFailure> write_new(const CredentialKey& key,
                                                             const SecretBytes& secret) = 0;
    // Deletes the entry; NotFound when there was none.
    virtual std::expected<void, CredentialFailure> remove(const CredentialKey& key) = 0;
    // Ends the calls in flight and answers every later one with Unavailable; safe from any
    // thread. For the end of the process, so that nothing waits on the store any more.
    virtual void stop_calls() {}
};

}  // namespace zuvo::platform
