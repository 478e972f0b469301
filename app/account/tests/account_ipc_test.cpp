// Signing in and out through the real headless program (the test host, whose account service is
// the loopback stand-in), with the identity and the saved session in the test session's keyring
// under the program's own entry names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/account/account_session_store.hpp"
#include "app/identity/identity_credential.hpp"
#include "testing/accounts/account_service_stand_in.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/ipc_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::account {
namespace {

using Json = nlohmann::json;
using zuvo::testing::IdentityFixture;

class AccountCommandsOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    void SetUp() override {
        zuvo::testing::IdentityEntryTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        clear_session_entry();
        auto started = zuvo::testing::AccountServiceStandIn::start();
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        zuvo::testing::StandInAccount account;
        account.id = "acct-7";
        account.email = "grace@example.com";
        account.password = "a long password";
        account.display_name = "Grace";
        account.secret_key = std::string(64, '7');
        account.public_key = IdentityFixture::public_key_of(0x77);
        account.communities = {
            Json{{"host", "c.example"}, {"role", "member"}, {"relay_url", "wss://c.example"}}};
        service->add_account(account);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            clear_session_entry();
        }
        zuvo::testing::IdentityEntryTest::TearDown();
    }

    static void clear_session_entry() {
        (void)std::system(("secret-tool clear service '" + identity::identity_credential_service() +
                           "' user " + std::string(account_session_user))
                              .c_str());
    }
    static std::string saved_session() {
        return zuvo::testing::secret_tool_lookup(identity::identity_credential_service(),
                                                 std::string(account_session_user));
    }

    zuvo::testing::IpcSession start_host() {
        return zuvo::testing::IpcSession(zuvo::testing::ipc_test_host_program(),
                                         {"10000", service->origin(), service->certificate_authority_pem()},
                                         zuvo::testing::private_zuvo_environment(m_folder.path()));
    }

    std::unique_ptr<zuvo::testing::AccountServiceStandIn> service;
    zuvo::testing::TemporaryFolder m_folder;
};

TEST_F(AccountCommandsOverIpc, SignsInKeepsTheSessionInTheKeyringAndSignsOutWithoutTheService) {
    auto host = start_host();
    const auto signed_in =
        host.call(1, "account_login", {{"email", "grace@example.com"}, {"password", "a long password"}});
    ASSERT_TRUE(signed_in);
    const Json account = {{"id", "acct-7"},
                          {"email", "grace@example.com"},
                          {"display_name", "Grace"},
                          {"nostr_pubkey", IdentityFixture::public_key_of(0x77)}};
    const Json communities = {{{"host", "c.example"}, {"role", "member"}, {"relay_url", "wss://c.example"}}};
    EXPECT_EQ(signed_in->value("ok", Json()), Json({{"status", "signed-in"},
                                                    {"account", account},
                                                    {"is_operator", false},
                                                    {"communities", communities}}));
    EXPECT_EQ(host.call(2, "identity_restore")->value("ok", Json()),
              Json(IdentityFixture::public_key_of(0x77)));
    ASSERT_EQ(service->issued_tokens().size(), 1u);
    EXPECT_EQ(saved_session(), service->issued_tokens()[0]);
    EXPECT_EQ(host.call(3, "account_me")->value("ok", Json()),
              Json({{"account", account}, {"is_operator", false}, {"communities", communities}}));
    EXPECT_EQ(host.call(4, "account_status")->value("ok", Json()),
              Json("127.0.0.1:" + std::to_string(service->relay().port())));
    EXPECT_TRUE(service->faults().empty()) << service->faults().front();

    service.reset();
    EXPECT_EQ(*host.call(5, "account_logout"), Json({{"callback", 5}, {"ok", nullptr}}));
    EXPECT_EQ(saved_session(), "");
    EXPECT_EQ(host.call(6, "account_me")->value("ok", Json("not null")), Json(nullptr));
}

}  // namespace
}  // namespace zuvo::app::account
