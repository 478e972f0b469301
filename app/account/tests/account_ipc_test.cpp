// Signing in and out through the real headless program (the test host, whose account service is
// the loopback stand-in), with the identity and the saved session in the test session's keyring
// under the program's own entry names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"

#include "app/account/account_session_store.hpp"
#include "app/identity/identity_credential.hpp"
#include "testing/accounts/account_service_stand_in.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/ipc_session.hpp"
#include "testing/own_keyring_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"
#include "testing/test_keys.hpp"

namespace zuvo::app::account {
namespace {

using Json = nlohmann::json;
using zuvo::testing::IdentityFixture;

class AccountCommandsOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    void SetUp() override {
        zuvo::testing::IdentityEntryTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so this one
        // has to stop by itself before it touches the keyring or starts a service.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        clear_session_entry();
        auto started = zuvo::testing::AccountServiceStandIn::start();
        // On failure this returns with service still null; GoogleTest then leaves out the test
        // body, which would dereference it, but still runs TearDown.
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        zuvo::testing::StandInAccount account;
        account.id = "acct-7";
        account.email = "grace@example.com";
        account.password = "a long password";
        account.display_name = "Grace";
        // 64 hex digits of 7 are 32 bytes of 0x77, the secret whose public key the next line
        // takes. The two must change together.
        account.secret_key = std::string(64, '7');
        account.public_key = IdentityFixture::public_key_of(0x77);
        account.communities = {
            Json{{"host", "c.example"}, {"role", "member"}, {"relay_url", "wss://c.example"}}};
        service->add_account(account);
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too, and then the keyring must be left alone. The
        // entry is cleared before the base class takes down its own part.
        if (!IsSkipped()) {
            clear_session_entry();
        }
        zuvo::testing::IdentityEntryTest::TearDown();
    }

    // Goes through the shell, so the service name is quoted. The exit status is dropped on
    // purpose: having no entry to clear is the normal case in SetUp and must not fail a test.
    static void clear_session_entry() {
        (void)std::system(("secret-tool clear service '" + identity::identity_credential_service() +
                           "' user " + std::string(account_session_user))
                              .c_str());
    }
    // Reads the keyring from outside the host process, so it shows what was really stored rather
    // than what the host reports. The tests read an empty string as no saved session.
    static std::string saved_session() {
        return zuvo::testing::secret_tool_lookup(identity::identity_credential_service(),
                                                 std::string(account_session_user));
    }

    // Needs a live service, because its origin and certificate are read here; it cannot be called
    // after service.reset(). Each call makes a new process over the same data folder.
    zuvo::testing::IpcSession start_host() {
        return zuvo::testing::IpcSession(zuvo::testing::ipc_test_host_program(),
                                         {"10000", service->origin(), service->certificate_authority_pem()},
                                         zuvo::testing::private_zuvo_environment(m_folder.path()));
    }

    // Whether any file below the folder holds one of the texts.
    static bool found_below(const std::filesystem::path& folder, const std::vector<std::string>& texts) {
        // The folder must exist, or the iterator throws and the test fails instead of reporting
        // that nothing was found.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            const std::string content = zuvo::testing::read_file(entry.path());
            for (const std::string& text : texts) {
                // A plain, case-sensitive substring search over the raw bytes, so a key inside a
                // larger file is found too. An empty text would match every file.
                if (content.find(text) != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    }

    // Both members outlive a host, which is a local of the test body: the process object goes
    // first, then the folder and the service.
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
    // value falls back to null when the answer has no "ok" member, so a refused command shows up
    // as a mismatch here instead of an exception.
    EXPECT_EQ(signed_in->value("ok", Json()), Json({{"status", "signed-in"},
                                                    {"account", account},
                                                    {"is_operator", false},
                                                    {"communities", communities}}));
    // Signing in must also have installed the account's key as the identity, not only the session.
    EXPECT_EQ(host.call(2, "identity_restore")->value("ok", Json()),
              Json(IdentityFixture::public_key_of(0x77)));
    // Fatal, because the next line indexes the first token.
    ASSERT_EQ(service->issued_tokens().size(), 1u);
    EXPECT_EQ(saved_session(), service->issued_tokens()[0]);
    EXPECT_EQ(host.call(3, "account_me")->value("ok", Json()),
              Json({{"account", account}, {"is_operator", false}, {"communities", communities}}));
    // The status is the service's host and port without the scheme.
    EXPECT_EQ(host.call(4, "account_status")->value("ok", Json()),
              Json("127.0.0.1:" + std::to_string(service->relay().port())));
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(service->faults().empty()) << service->faults().front();

    // Destroys the service while the host keeps running. Everything that reads service must come
    // before this line; from here on the host can only answer from what it has itself.
    service.reset();
    // Compares the whole answer, so a success with null is told apart from an error, which would
    // have no "ok" member.
    EXPECT_EQ(*host.call(5, "account_logout"), Json({{"callback", 5}, {"ok", nullptr}}));
    EXPECT_EQ(saved_session(), "");
    // The fallback is deliberately not null: a missing "ok" would otherwise look the same as the
    // expected null for nobody signed in.
    EXPECT_EQ(host.call(6, "account_me")->value("ok", Json("not null")), Json(nullptr));
}

// The account answers reach the page as their writers wrote them, with the service's snake_case
// keys in the order each record declares them: the status first, then the signed-in account; the
// slug check's three keys; the new community as name, host, relay_url.
TEST_F(AccountCommandsOverIpc, AnswersKeepTheirWrittenKeyOrder) {
    auto host = start_host();
    // Returns the raw answer line instead of parsed JSON, because Json keeps object keys sorted
    // and comparing parsed values would hide a changed order. A missing answer becomes a text
    // naming the command, so the mismatch explains itself.
    const auto send = [&host](std::uint64_t callback, const std::string& command, const Json& payload) {
        host.send({{"cmd", command}, {"callback", callback}, {"payload", payload}});
        return host.answer_line(callback).value_or("no answer to " + command);
    };
    const std::string account = R"({"id":"acct-7","email":"grace@example.com","display_name":"Grace",)"
                                R"("nostr_pubkey":")" +
                                IdentityFixture::public_key_of(0x77) + R"("})";
    const std::string communities = R"([{"host":"c.example","role":"member","relay_url":"wss://c.example"}])";
    // This sign-in has to come first: the account_me answer below repeats its account and
    // communities.
    EXPECT_EQ(send(1, "account_login", {{"email", "grace@example.com"}, {"password", "a long password"}}),
              R"({"callback":1,"ok":{"status":"signed-in","account":)" + account +
                  R"(,"is_operator":false,"communities":)" + communities + "}}");
    EXPECT_EQ(send(2, "account_me", Json::object()), R"({"callback":2,"ok":{"account":)" + account +
                                                         R"(,"is_operator":false,"communities":)" +
                                                         communities + "}}");
    EXPECT_EQ(send(3, "account_slug_available", {{"slug", "graces-place"}}),
              R"({"callback":3,"ok":{"available":true,"reason":null,"host":"graces-place.zuvo.test"}})");
    EXPECT_EQ(send(4, "account_create_community", {{"name", "Grace's place"}, {"slug", "graces-place"}}),
              R"({"callback":4,"ok":{"name":"Grace's place","host":"graces-place.zuvo.test",)"
              R"("relay_url":"wss://graces-place.zuvo.test"}})");
    EXPECT_TRUE(service->faults().empty()) << service->faults().front();
}

// A new person registers, confirms the mailed code, creates a community and invites someone, who
// accepts on a device of their own (another data folder and keyring session) and is signed in.
TEST_F(AccountCommandsOverIpc, ANewPersonRegistersCreatesACommunityAndInvitesSomeone) {
    auto lin = start_host();
    ASSERT_EQ(
        *lin.call(1, "account_register",
                  {{"email", "lin@example.com"}, {"password", "lin's password"}, {"displayName", "Lin"}}),
        Json({{"callback", 1}, {"ok", nullptr}}));
    // Reads the service's own record of what the host sent; value() throws, and so fails the test,
    // if the registration never arrived.
    const auto registered = service->account("lin@example.com").value();
    const SecretBytes secret_key = zuvo::testing::secret_from_hex(registered.secret_key.value());
    // Derives the public key again from the received secret, which shows that the two halves sent
    // belong together.
    EXPECT_EQ(crypto::public_key_hex(secret_key.bytes()).value(), registered.public_key);
    // The public key in hex and the secret in both its hex and nsec spellings, so that a leak is
    // noticed in whichever form it was written.
    const std::vector<std::string> key_texts = {registered.public_key, *registered.secret_key,
                                                std::string(crypto::encode_nsec(secret_key.bytes())->view())};
    EXPECT_FALSE(found_below(m_folder.path(), key_texts));
    EXPECT_EQ(zuvo::testing::secret_tool_lookup(identity::identity_credential_service(),
                                                std::string(identity::identity_credential_user)),
              "");
    EXPECT_EQ(saved_session(), "");

    // The proof is taken from the service, standing in for the mail that the person would open.
    const auto proof = service->mailed_proof("lin@example.com").value();
    const Json lin_view = {{"account",
                            {{"id", "acct-new-1"},
                             {"email", "lin@example.com"},
                             {"display_name", "Lin"},
                             {"nostr_pubkey", registered.public_key}}},
                           {"is_operator", false},
                           {"communities", Json::array()}};
    // Only now is Lin signed in: the answer has the same shape as a login, with an empty list of
    // communities rather than null.
    EXPECT_EQ(lin.call(2, "account_verify",
                       {{"proof", {{"email", "lin@example.com"}, {"code", proof.code}}},
                        {"password", "lin's password"}})
                  ->value("ok", Json()),
              lin_view);
    // The key made at registration comes back through verification, although the checks above
    // found it neither in the data folder nor in the keyring.
    EXPECT_EQ(lin.call(3, "identity_restore")->value("ok", Json()), Json(registered.public_key));
    // One token has been issued so far, so back() is Lin's; after Bo signs in it no longer is.
    EXPECT_EQ(saved_session(), service->issued_tokens().back());

    EXPECT_EQ(lin.call(4, "account_slug_available", {{"slug", "lins-place"}})->value("ok", Json()),
              Json({{"available", true}, {"reason", nullptr}, {"host", "lins-place.zuvo.test"}}));
    const Json created = {{"name", "Lin's place"},
                          {"host", "lins-place.zuvo.test"},
                          {"relay_url", "wss://lins-place.zuvo.test"}};
    EXPECT_EQ(lin.call(5, "account_create_community", {{"name", "Lin's place"}, {"slug", "lins-place"}})
                  ->value("ok", Json()),
              created);
    EXPECT_EQ(
        lin.call(6, "account_invite",
                 {{"email", "bo@example.com"}, {"role", "member"}, {"community", "lins-place.zuvo.test"}})
            ->value("ok", Json()),
        Json("sent"));

    // Bo, with a data folder and a keyring session of their own.
    zuvo::testing::TemporaryFolder bo_folder;
    // Both programs use the same keyring entry names, so in a shared session Bo's sign-in would
    // overwrite Lin's. The helper returns a changed program and argument list that must be used
    // together with own_keyring_environment. The service stays the same one.
    const auto bo_program = zuvo::testing::in_own_keyring_session(
        zuvo::testing::ipc_test_host_program(),
        {"10000", service->origin(), service->certificate_authority_pem()});
    // Declared after bo_folder, so it is destroyed before the folder is removed.
    zuvo::testing::IpcSession bo(bo_program.program, bo_program.arguments,
                                 zuvo::testing::own_keyring_environment(bo_folder.path()));
    const std::string token = service->invitation_token("bo@example.com").value();
    const auto invitation = bo.call(1, "account_invitation", {{"token", token}});
    ASSERT_TRUE(invitation);
    // If the command was refused, value gives null and indexing that gives null again, so the
    // check fails without throwing.
    EXPECT_EQ(invitation->value("ok", Json())["status"], "pending");
    const auto accepted = bo.call(2, "account_accept",
                                  {{"token", token}, {"password", "bo's password"}, {"displayName", "Bo"}});
    ASSERT_TRUE(accepted);
    const auto bo_account = service->account("bo@example.com").value();
    EXPECT_EQ(accepted->value("ok", Json())["account"]["nostr_pubkey"], bo_account.public_key)
        << accepted->dump();
    // Accepting an invitation makes a key pair of its own instead of taking over the inviter's.
    EXPECT_NE(bo_account.public_key, registered.public_key);
    EXPECT_EQ(bo.call(3, "identity_restore")->value("ok", Json()), Json(bo_account.public_key));
    // Asking afterwards gives exactly what accepting answered, so the new session is in use.
    EXPECT_EQ(bo.call(4, "account_me")->value("ok", Json()), accepted->value("ok", Json()));
    // Lin's saved sign-in in the tests' keyring is untouched by Bo's.
    EXPECT_EQ(saved_session(), service->issued_tokens().front());

    const auto listed = lin.call(7, "account_invitations", {{"community", "lins-place.zuvo.test"}});
    ASSERT_TRUE(listed);
    // The accepted invitation is still listed. The size check is fatal because the next line takes
    // element 0.
    ASSERT_EQ(listed->value("ok", Json()).size(), 1u) << listed->dump();
    EXPECT_EQ(listed->value("ok", Json())[0]["email"], "bo@example.com");
    ASSERT_EQ(
        lin.call(8, "account_invite",
                 {{"email", "cy@example.com"}, {"role", "member"}, {"community", "lins-place.zuvo.test"}})
            ->value("ok", Json()),
        Json("sent"));
    EXPECT_EQ(*lin.call(9, "account_revoke_invitation", {{"id", "inv-2"}}),
              Json({{"callback", 9}, {"ok", nullptr}}));
    EXPECT_TRUE(service->faults().empty()) << service->faults().front();
}

}  // namespace
}  // namespace zuvo::app::account
