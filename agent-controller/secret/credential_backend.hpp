#pragma once

#include <expected>
#include <string_view>

#include "core/secret.hpp"
#include "platform/credentials/credential_store_error.hpp"

namespace zuvo::agent_controller::secret {

// The codes of the store that keeps the person's own secrets too.
using CredentialStoreError = platform::CredentialStoreError;

// The credential store as the agent secrets use it. Changes run under the entry's own lock,
// tried once, so a held entry answers EntryBusy at once; reads take no lock.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;

    // The older install's credential map.
    virtual std::expected<SecretBytes, CredentialStoreError> get(std::string_view service,
                                                                 std::string_view account) const = 0;
    // A membership's secret.
    virtual std::expected<SecretBytes, CredentialStoreError> get_credential(
        std::string_view service, std::string_view account) const = 0;
    virtual std::expected<void, CredentialStoreError> put_if_absent(std::string_view service,
                                                                    std::string_view account,
                                                                    const SecretBytes& secret) const = 0;
    virtual std::expected<void, CredentialStoreError> remove(std::string_view service,
                                                             std::string_view account) const = 0;
    // Copies the entry to the new service unless one is there; the old entry stays, and a
    // missing old entry is success.
    virtual std::expected<void, CredentialStoreError> migrate(std::string_view old_service,
                                                              std::string_view new_service,
                                                              std::string_view account) const = 0;
};

}  // namespace zuvo::agent_controller::secret
