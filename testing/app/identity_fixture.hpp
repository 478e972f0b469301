#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/identity/identity_host.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "platform/credentials/memory_credential_backend.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::testing {

// An identity host over an in-memory credential store, with helpers to seed the saved entry.
struct IdentityFixture {
    IdentityFixture() { rebuild_host(); }

    // A fresh process: the state starts unread over the same saved entries.
    void rebuild_host() {
        host = std::make_unique<app::identity::IdentityHost>(
            std::make_unique<app::identity::StoredIdentityCredentialEntry>(store),
            std::make_shared<zuvo::testing::SeededRandomSource>(7));
    }

    void save_identity_text(std::string_view text) {
        (void)backend->remove({app::identity::identity_credential_service(), "human"});
        (void)backend->write_new({app::identity::identity_credential_service(), "human"}, SecretBytes(text));
    }
    std::string saved_identity_text() const {
        const auto saved = backend->read({app::identity::identity_credential_service(), "human"});
        return saved ? std::string(saved->view()) : "<absent>";
    }

    // A key of the given repeated byte, as its nsec text and public key text.
    static std::string nsec_of(std::uint8_t byte) {
        const SecretBytes key(std::string(32, static_cast<char>(byte)));
        return std::string(crypto::encode_nsec(key.bytes())->view());
    }
    static std::string public_key_of(std::uint8_t byte) {
        const SecretBytes key(std::string(32, static_cast<char>(byte)));
        return *crypto::public_key_hex(key.bytes());
    }

    zuvo::testing::TemporaryFolder profile;
    std::shared_ptr<platform::MemoryCredentialBackend> backend =
        std::make_shared<platform::MemoryCredentialBackend>();
    app::identity::SecureStore store{backend, profile.path()};
    std::unique_ptr<app::identity::IdentityHost> host;
};

}  // namespace zuvo::testing
