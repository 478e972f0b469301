#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/secret.hpp"

namespace zuvo::agent_controller::secret {

// Why the credential store refused; the numbers are the store's own codes.
enum class CredentialStoreError : std::uint8_t {
    EntryAbsent = 0,
    EntryPresent = 1,
    AccessDenied = 2,
    EntryMalformed = 3,
    StoreUnavailable = 4,
    EntryBusy = 5,
};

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
