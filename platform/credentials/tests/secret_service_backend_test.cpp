#include "platform/credentials/secret_service_backend.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/secret_service_session.hpp"

namespace zuvo::platform {
namespace {

// Runs a shell command and answers what it printed; the keyring tools talk to the same session.
std::string output_of(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

class SecretServiceBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = zuvo::testing::secret_service_skip_reason()) {
            GTEST_SKIP() << *reason;
        }
    }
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
    const std::string attributes = "service '" + m_key.service + "' user '" + m_key.user + "'";
    ASSERT_EQ(
        std::system(
            ("printf %s 'seeded \xe2\x82\xac text' | secret-tool store --label=x " + attributes).c_str()),
        0);
    EXPECT_EQ(m_backend->read(m_key)->view(), "seeded \xe2\x82\xac text");

    ASSERT_TRUE(m_backend->remove(m_key));
    EXPECT_EQ(output_of("secret-tool lookup " + attributes), "");

    ASSERT_TRUE(m_backend->write_new(m_key, SecretBytes(std::string_view("written here"))));
    EXPECT_EQ(output_of("secret-tool lookup " + attributes), "written here");
}

TEST_F(SecretServiceBackendTest, TwoItemsUnderOneNameAreAmbiguousAndBothRemoved) {
    const std::string attributes = "service '" + m_key.service + "' user '" + m_key.user + "'";
    for (const char* origin : {"one", "two"}) {
        const std::string command = std::string("printf %s ") + origin + " | secret-tool store --label=x " +
                                    attributes + " origin " + origin;
        ASSERT_EQ(std::system(command.c_str()), 0);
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
