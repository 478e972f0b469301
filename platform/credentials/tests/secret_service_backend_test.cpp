#include "platform/credentials/secret_service_backend.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/secret_service_session.hpp"
#include "testing/secret_tool.hpp"

namespace zuvo::platform {
namespace {

class SecretServiceBackendTest : public zuvo::testing::SecretServiceTest {
protected:
    void TearDown() override { (void)m_backend->remove(m_key); }

    std::shared_ptr<CredentialBackend> m_backend = make_secret_service_backend();
    CredentialKey m_key{zuvo::testing::unique_credential_service("backend"), "human"};
};

TEST_F(SecretServiceBackendTest, WritesReadsAndRemoves) {
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::NotFound);

    ASSERT_TRUE(m_backend->write_new(m_key, SecretBytes(std::string_view("first \xc3\xa9 secret"))));
    EXPECT_EQ(m_backend->read(m_key)->view(), "first \xc3\xa9 secret");
    // The other user of the same service is another entry.
    EXPECT_EQ(m_backend->read({m_key.service, "account-session"}).error(), CredentialFailure::NotFound);

    EXPECT_TRUE(m_backend->remove(m_key));
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::NotFound);
    EXPECT_EQ(m_backend->remove(m_key).error(), CredentialFailure::NotFound);
}

TEST_F(SecretServiceBackendTest, SharesEntriesWithOtherSecretServiceClients) {
    ASSERT_TRUE(zuvo::testing::secret_tool_store(m_key.service, m_key.user, "seeded \xe2\x82\xac text"));
    EXPECT_EQ(m_backend->read(m_key)->view(), "seeded \xe2\x82\xac text");

    ASSERT_TRUE(m_backend->remove(m_key));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(m_key.service, m_key.user), "");

    ASSERT_TRUE(m_backend->write_new(m_key, SecretBytes(std::string_view("written here"))));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(m_key.service, m_key.user), "written here");
}

TEST_F(SecretServiceBackendTest, TwoItemsUnderOneNameAreAmbiguousAndBothRemoved) {
    for (const std::string origin : {"one", "two"}) {
        ASSERT_TRUE(zuvo::testing::secret_tool_store(m_key.service, m_key.user, origin, "origin " + origin));
    }
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::Ambiguous);
    EXPECT_TRUE(m_backend->remove(m_key));
    EXPECT_EQ(m_backend->read(m_key).error(), CredentialFailure::NotFound);
}

TEST_F(SecretServiceBackendTest, NamesThatCannotTravelOverDBusAreRefused) {
    for (const CredentialKey& key : {CredentialKey{m_key.service, std::string("hu\0man", 6)},
                                     CredentialKey{m_key.service + "\xff", "human"}}) {
        EXPECT_EQ(m_backend->read(key).error(), CredentialFailure::Unavailable);
        EXPECT_EQ(m_backend->write_new(key, SecretBytes(std::string_view("x"))).error(),
                  CredentialFailure::Unavailable);
        EXPECT_EQ(m_backend->remove(key).error(), CredentialFailure::Unavailable);
    }
}

}  // namespace
}  // namespace zuvo::platform
