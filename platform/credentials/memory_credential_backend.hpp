#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/credentials/credential_backend.hpp"

namespace zuvo::platform {

// A credential store held in memory, for tests. A failure can be set to make every following
// call fail with it, so callers' mapping of store failures can be exercised.
class MemoryCredentialBackend final : public CredentialBackend {
public:
    std::expected<SecretBytes, CredentialFailure> read(const CredentialKey& key) override;
    std::expected<void, CredentialFailure> write_new(const CredentialKey& key,
                                                     const SecretBytes& secret) override;
    std::expected<void, CredentialFailure> remove(const CredentialKey& key) override;

    void fail_every_call_with(std::optional<CredentialFailure> failure);

private:
    std::mutex m_mutex;
    std::map<CredentialKey, SecretBytes> m_entries;
    std::optional<CredentialFailure> m_failure;
};

}  // namespace zuvo::platform
