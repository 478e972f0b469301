/*
 * Lets the agent controller's secret store keep its secrets in a `SecureStore`. An adapter owns
 * the store and passes calls and errors straight through, except that a read which finds nothing
 * is turned into an error. One factory wraps a store it is given, and the other makes the
 * operating system's store and hands it to the first.
 */
#include "app/identity/agent_secret_backend.hpp"

#include "app/context/application_context.hpp"

namespace zuvo::app::identity {

namespace {

using agent_controller::secret::CredentialStoreError;

class SecureStoreBackend final : public agent_controller::secret::CredentialBackend {
public:
    explicit SecureStoreBackend(SecureStore store) : m_store(std::move(store)) {}

    std::expected<SecretBytes, CredentialStoreError> get(std::string_view service,
                                                         std::string_view account) const override {
        auto stored = m_store.get(service, account);
        if (!stored) {
            return std::unexpected(stored.error());
        }
        // The store reports a missing entry as a success holding an empty optional, but this
        // interface can return just a secret or an error. Without this check the line below would
        // dereference that empty optional.
        if (!*stored) {
            return std::unexpected(CredentialStoreError::EntryAbsent);
        }
        // The first star opens the expected and the second the optional. Moving the secret out
        // avoids making another copy of it.
        return std::move(**stored);
    }
    // This backend makes no difference between the two kinds of read, so a missing entry gives
    // `EntryAbsent` here too.
    std::expected<SecretBytes, CredentialStoreError> get_credential(std::string_view service,
                                                                    std::string_view account) const override {
        return get(service, account);
    }
    std::expected<void, CredentialStoreError> put_if_absent(std::string_view service,
                                                            std::string_view account,
                                                            const SecretBytes& secret) const override {
        return m_store.put_if_absent(service, account, secret);
    }
    std::expected<void, CredentialStoreError> remove(std::string_view service,
                                                     std::string_view account) const override {
        return m_store.remove(service, account);
    }
    std::expected<void, CredentialStoreError> migrate(std::string_view old_service,
                                                      std::string_view new_service,
                                                      std::string_view account) const override {
        return m_store.migrate(old_service, new_service, account);
    }

private:
    SecureStore m_store;
};

}  // namespace

std::shared_ptr<agent_controller::secret::AgentSecretStore> new_agent_secret_store(SecureStore store) {
    return std::make_shared<agent_controller::secret::AgentSecretStore>(
        std::make_shared<const SecureStoreBackend>(std::move(store)), context::application_identifier);
}

std::shared_ptr<agent_controller::secret::AgentSecretStore> new_os_secret_store() {
    return new_agent_secret_store(make_os_secure_store());
}

}  // namespace zuvo::app::identity
