/*
 * Keeps secrets in a map behind one mutex. Reads, writes and removals first check the failure set
 * by `fail_every_call_with`, so while one is set the entries are neither looked up nor changed.
 */
#include "platform/credentials/memory_credential_backend.hpp"

namespace zuvo::platform {

std::expected<SecretBytes, CredentialFailure> MemoryCredentialBackend::read(const CredentialKey& key) {
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return std::unexpected(*m_failure);
    }
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end()) {
        return std::unexpected(CredentialFailure::NotFound);
    }
    return entry->second;
}

std::expected<void, CredentialFailure> MemoryCredentialBackend::write_new(const CredentialKey& key,
                                                                          const SecretBytes& secret) {
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return std::unexpected(*m_failure);
    }
    m_entries.insert_or_assign(key, secret);
    return {};
}

std::expected<void, CredentialFailure> MemoryCredentialBackend::remove(const CredentialKey& key) {
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return std::unexpected(*m_failure);
    }
    // `erase` reports how many entries went, so a missing name is detected without a separate
    // lookup.
    if (m_entries.erase(key) == 0) {
        return std::unexpected(CredentialFailure::NotFound);
    }
    return {};
}

void MemoryCredentialBackend::fail_every_call_with(std::optional<CredentialFailure> failure) {
    std::lock_guard lock(m_mutex);
    // Passing nullopt ends the failing; entries saved earlier are then reachable again.
    m_failure = failure;
}

}  // namespace zuvo::platform
