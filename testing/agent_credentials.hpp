/*
 * Keeps secrets in a map keyed by service and account, and answers the credential backend
 * interface from it. An interface call takes the one mutex, adds itself to the log, then looks for
 * a chosen failure before it touches the entries, so a forced failure is logged but leaves the
 * store as it was. Seeding and inspection use the same mutex but bypass both the log and the
 * failures. A test normally seeds entries and sets failures first, runs the code under test, and
 * then reads the log and the entries.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent-controller/secret/credential_backend.hpp"

namespace zuvo::testing {

// A credential store in memory for the agent controller's tests. Each kind of call can be made
// to fail with a chosen code, and every call is noted as "<call> <service>".
class AgentCredentials final : public agent_controller::secret::CredentialBackend {
public:
    using Error = agent_controller::secret::CredentialStoreError;
    // Get and GetCredential are separate keys for failures although both read the same entries, so
    // a test can fail one and let the other succeed.
    enum class Call { Get, GetCredential, PutIfAbsent, Remove, Migrate };

    void seed(const std::string& service, const std::string& account, const std::string& secret) {
        const std::lock_guard lock(m_mutex);
        // Overwrites a secret already held for the pair, unlike put_if_absent.
        m_entries[{service, account}] = secret;
    }
    [[nodiscard]] std::optional<std::string> entry(const std::string& service,
                                                   const std::string& account) const {
        const std::lock_guard lock(m_mutex);
        const auto found = m_entries.find({service, account});
        return found == m_entries.end() ? std::nullopt : std::optional(found->second);
    }
    [[nodiscard]] std::size_t size() const {
        const std::lock_guard lock(m_mutex);
        return m_entries.size();
    }
    // The code stays in force for later calls of that kind until it is replaced. Passing
    // std::nullopt lifts it: the map key remains, but note() then returns an empty optional, which
    // counts as no failure.
    void fail(Call call, std::optional<Error> error) {
        const std::lock_guard lock(m_mutex);
        m_failures[call] = error;
    }
    [[nodiscard]] std::vector<std::string> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::expected<SecretBytes, Error> get(std::string_view service, std::string_view account) const override {
        return read(Call::Get, "get", service, account);
    }
    std::expected<SecretBytes, Error> get_credential(std::string_view service,
                                                     std::string_view account) const override {
        return read(Call::GetCredential, "get_credential", service, account);
    }
    std::expected<void, Error> put_if_absent(std::string_view service, std::string_view account,
                                             const SecretBytes& secret) const override {
        const std::lock_guard lock(m_mutex);
        if (auto failed = note(Call::PutIfAbsent, "put_if_absent", service)) {
            return std::unexpected(*failed);
        }
        // emplace leaves an existing secret untouched and reports false, so the check and the
        // insert are one step under the lock.
        if (!m_entries.emplace(key(service, account), std::string(secret.view())).second) {
            return std::unexpected(Error::EntryPresent);
        }
        return {};
    }
    std::expected<void, Error> remove(std::string_view service, std::string_view account) const override {
        const std::lock_guard lock(m_mutex);
        if (auto failed = note(Call::Remove, "remove", service)) {
            return std::unexpected(*failed);
        }
        if (m_entries.erase(key(service, account)) == 0) {
            return std::unexpected(Error::EntryAbsent);
        }
        return {};
    }
    // Copies and does not move: the old entry stays, and a secret already under the new service is
    // kept. A missing old entry still counts as success. Starting with only ("a", "x"), migrating
    // "a" to "b" for "x" leaves two entries.
    std::expected<void, Error> migrate(std::string_view old_service, std::string_view new_service,
                                       std::string_view account) const override {
        const std::lock_guard lock(m_mutex);
        if (auto failed = note(Call::Migrate, "migrate", old_service)) {
            return std::unexpected(*failed);
        }
        const auto found = m_entries.find(key(old_service, account));
        if (found != m_entries.end()) {
            m_entries.emplace(key(new_service, account), found->second);
        }
        return {};
    }

private:
    static std::pair<std::string, std::string> key(std::string_view service, std::string_view account) {
        return {std::string(service), std::string(account)};
    }
    // The caller must already hold m_mutex, which is not recursive, so locking it here as well
    // would be an error. The log entry comes before the failure lookup so that failed calls are
    // listed too.
    std::optional<Error> note(Call call, std::string_view name, std::string_view service) const {
        m_calls.push_back(std::string(name) + " " + std::string(service));
        const auto failure = m_failures.find(call);
        return failure == m_failures.end() ? std::nullopt : failure->second;
    }
    // Takes the lock itself, so get and get_credential must call it without holding the mutex.
    std::expected<SecretBytes, Error> read(Call call, std::string_view name, std::string_view service,
                                           std::string_view account) const {
        const std::lock_guard lock(m_mutex);
        if (auto failed = note(call, name, service)) {
            return std::unexpected(*failed);
        }
        const auto found = m_entries.find(key(service, account));
        if (found == m_entries.end()) {
            return std::unexpected(Error::EntryAbsent);
        }
        return SecretBytes(std::string_view(found->second));
    }

    // The interface's calls are const, yet they log themselves and change entries, hence the
    // mutable members.
    mutable std::mutex m_mutex;
    mutable std::map<std::pair<std::string, std::string>, std::string> m_entries;
    mutable std::map<Call, std::optional<Error>> m_failures;
    mutable std::vector<std::string> m_calls;
};

}  // namespace zuvo::testing
