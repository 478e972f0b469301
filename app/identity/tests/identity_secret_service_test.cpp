/*
 * Drives an identity from creation to erasure against the real Secret Service of the session. Each
 * IdentityHost stands for one run of the program: a new host shares only the store, the credential
 * names and the random source with the one before, so whatever it restores must have come from the
 * saved entry. The tests also read and write entries through the secret_tool helpers, which go
 * round SecureStore and show what is really saved. Two services take part, a current one and an
 * older one whose entry is copied over on restore.
 */
#include <gtest/gtest.h>

#include "app/identity/account_keys.hpp"
#include "app/identity/identity_commands.hpp"
#include "app/identity/identity_operations.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "platform/credentials/secret_service_backend.hpp"
#include "testing/secret_service_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::app::identity {
namespace {

// The identity end to end over the session's real Secret Service, under services of its own.
class IdentitySecretServiceTest : public zuvo::testing::SecretServiceTest {
protected:
    // The result is dropped because a test may already have erased its entries, and cleanup must
    // also run after a failed assertion.
    void TearDown() override { (void)erase_identity_credentials(m_store, m_names); }

    // Assigning the result over an earlier host destroys that host, and with it whatever key it
    // held in memory.
    std::unique_ptr<IdentityHost> new_process() const {
        return std::make_unique<IdentityHost>(
            std::make_unique<StoredIdentityCredentialEntry>(m_store, m_names), m_random);
    }
    // An absent entry reads as an empty string here, which is how the erase check recognises it.
    std::string saved(const std::string& service) const {
        return zuvo::testing::secret_tool_lookup(service, "human");
    }
    void seed(const std::string& service, const std::string& text) const {
        ASSERT_TRUE(zuvo::testing::secret_tool_store(service, "human", text));
    }

    // Must stay declared before m_store, whose initialiser takes the folder's path.
    zuvo::testing::TemporaryFolder m_profile;
    SecureStore m_store{platform::make_secret_service_backend(), m_profile.path()};
    // Unique names keep a run apart from the user's real entries and from other tests in the same
    // keyring.
    IdentityCredentialNames m_names{zuvo::testing::unique_credential_service("identity"),
                                    zuvo::testing::unique_credential_service("identity-store")};
    std::shared_ptr<crypto::RandomSource> m_random = std::make_shared<zuvo::testing::SeededRandomSource>(21);
};

TEST_F(IdentitySecretServiceTest, CreatesSignsRestoresAndErasesAnIdentity) {
    auto host = new_process();
    EXPECT_EQ(restore_answer(*host), nlohmann::json(nullptr));

    // The account is generated outside the host, then adopted; only the adoption writes to the
    // store.
    auto account = generate_account_keys(*m_random);
    ASSERT_TRUE(account);
    ASSERT_EQ(identity_adopt_account(*host, account->secret_key_text, account->public_key_text),
              account->public_key_text);
    // The account carries its secret key as hex, while the entry holds the nsec form, so the key
    // is parsed and encoded again before comparing.
    const auto secret_key = parse_account_key_hex(account->secret_key_text.view());
    EXPECT_EQ(saved(m_names.current_service), crypto::encode_nsec(secret_key->bytes())->view());

    const auto signed_event =
        identity_sign_request_auth(*host, {.created_at = 1, .kind = 1, .tags = {}, .content = "hi"});
    ASSERT_TRUE(signed_event);
    EXPECT_TRUE(crypto::verify_signed_event(*signed_event));
    // Sealing and opening go through the same host, so the round trip needs no key beyond the
    // adopted one.
    const auto sealed = identity_seal_kit(*host, "kit recipe", KitSealing::Seal);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(identity_seal_kit(*host, *sealed, KitSealing::Open), "kit recipe");

    // The next process restores the saved key.
    host = new_process();
    EXPECT_EQ(restore_answer(*host), nlohmann::json(account->public_key_text));

    // Sign-out begins on the live host before the entries go, and the last check asks a new host
    // so that the answer depends on the store alone.
    host->begin_sign_out();
    EXPECT_TRUE(erase_identity_credentials(m_store, m_names));
    EXPECT_EQ(saved(m_names.current_service), "");
    EXPECT_EQ(restore_answer(*new_process()), nlohmann::json(nullptr));
}

TEST_F(IdentitySecretServiceTest, RestoresAnNsecSavedFromOutsideWithWhiteSpaceAround) {
    const SecretBytes key(std::string(32, '\x2a'));
    const std::string nsec(crypto::encode_nsec(key.bytes())->view());
    seed(m_names.current_service, "  " + nsec + "\\n");
    EXPECT_EQ(restore_answer(*new_process()), nlohmann::json(*crypto::public_key_hex(key.bytes())));
}

// The restore finds nothing under the current service, takes the nsec from the older one and
// writes it to the current one. The older entry must survive the copy unchanged.
TEST_F(IdentitySecretServiceTest, CopiesAnOlderEntryOverAndKeepsIt) {
    const SecretBytes key(std::string(32, '\x2b'));
    const std::string nsec(crypto::encode_nsec(key.bytes())->view());
    seed(m_names.older_service, nsec);
    EXPECT_EQ(restore_answer(*new_process()), nlohmann::json(*crypto::public_key_hex(key.bytes())));
    EXPECT_EQ(saved(m_names.current_service), nsec);
    EXPECT_EQ(saved(m_names.older_service), nsec);
}

}  // namespace
}  // namespace zuvo::app::identity
