// Signing in and out, the signed-in account and the enterprise gate through the dispatcher.
#include <gtest/gtest.h>

#include "testing/app/account_commands_fixture.hpp"

namespace zuvo::app::account {
namespace {

using Json = nlohmann::json;
using zuvo::testing::IdentityFixture;

using zuvo::testing::AccountCommandsTest;

// Spelled out instead of using account_incomplete_text, so a change of the wording shows up here.
const std::string incomplete_text = "Your account is incomplete. Contact whoever runs your Zuvo.";

// One real login is followed through to each place it leaves a trace: the answer, the device's
// identity, the saved token and the request body. A second login then shows that the same identity
// may be adopted again.
TEST_F(AccountCommandsTest, SigningInAdoptsTheKeySavesTheTokenAndAnswersTheView) {
    const Json signed_view = {
        {"account",
         {{"id", "acct-1"},
          {"email", "ada@example.com"},
          {"display_name", "Ada"},
          {"nostr_pubkey", IdentityFixture::public_key_of(0x11)}}},
        {"is_operator", false},
        {"communities",
         {{{"host", "one.example"}, {"role", "owner"}, {"relay_url", "wss://one.example"}, {"name", "One"}},
          {{"host", "two.example"}, {"role", "member"}, {"relay_url", "wss://two.example"}}}}};
    // The login answer is the account view plus a status; account_me below gives the same view
    // without it.
    Json signed_in = signed_view;
    signed_in["status"] = "signed-in";
    EXPECT_EQ(login(), signed_in);
    EXPECT_EQ(identity_key(), IdentityFixture::public_key_of(0x11));
    // Stops here if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(service->issued_tokens().size(), 1u);
    EXPECT_EQ(fixture.saved_session(), service->issued_tokens()[0]);
    // The blanks around the password have to reach the service, because they belong to it.
    EXPECT_EQ(service->relay().requests()[0].body,
              R"({"email":"ada@example.com","password":" correct horse "})");

    EXPECT_EQ(call("account_me"), signed_view);
    EXPECT_EQ(service->relay().requests().back().header("authorization"),
              "Bearer " + service->issued_tokens()[0]);

    // The same account again: the new token replaces the old one.
    EXPECT_EQ(login(), signed_in);
    EXPECT_EQ(fixture.saved_session(), service->issued_tokens()[1]);
}

// Three refusals in a row on one device, with the store and the identity looked at only at the
// end, so a trace left by any of them would show.
TEST_F(AccountCommandsTest, RefusedSignInsStoreNothing) {
    auto unverified = ada();
    unverified.email = "new@example.com";
    unverified.verified = false;
    service->add_account(unverified);
    EXPECT_EQ(login("new@example.com"), Json({{"status", "unverified"}}));
    // Ada's password has blanks at both ends; without them it is a different password and is
    // refused.
    EXPECT_EQ(login("ada@example.com", "correct horse"), failure("Wrong e-mail or password."));
    // The queued reply answers the next request, so a correct password still meets the rate limit.
    service->relay().enqueue(
        zuvo::testing::ScriptedReply::with_body(429, R"({"error":{"code":"rate_limited"}})"));
    EXPECT_EQ(login(), failure("Too many attempts. Wait a moment and try again."));
    EXPECT_EQ(fixture.saved_session(), "<absent>");
    EXPECT_EQ(identity_key(), std::nullopt);
}

// An answer that cannot be finished here signs its new session out again and saves nothing.
TEST_F(AccountCommandsTest, AnUnfinishedSignInIsSignedOutAtTheService) {
    struct Case {
        const char* name;
        // Two levels: the first row's engaged outer with an empty inner means an answer without a
        // key, a string is the key to answer with, and the third row's outer nullopt sets no
        // special answer.
        std::optional<std::optional<std::string>> answered_secret_key;
        std::optional<std::uint8_t> signed_in_already;
        std::string text;
    };
    const Case cases[] = {
        {"no secret key", std::optional<std::string>(), std::nullopt, incomplete_text},
        {"another account's key", std::string(64, '2'), std::nullopt,
         "Your account could not be verified on this device"},
        {"another identity signed in", std::nullopt, 0x33,
         "This device is signed in to a different account. Sign out first."},
    };
    for (const Case& entry : cases) {
        // A new service and a new device for each row let the request count and the token list
        // start from nothing.
        service = std::move(*zuvo::testing::AccountServiceStandIn::start());
        auto account = ada();
        account.answered_secret_key = entry.answered_secret_key;
        service->add_account(account);
        zuvo::testing::AccountFixture device;
        device.build_host(service->origin(), service->certificate_authority_pem());
        use(device);
        if (entry.signed_in_already) {
            device.identity.save_identity_text(IdentityFixture::nsec_of(*entry.signed_in_already));
        }

        EXPECT_EQ(login(), failure(entry.text)) << entry.name;
        const auto requests = service->relay().requests();
        // Exactly two requests: the login and the sign-out that follows from the failure.
        ASSERT_EQ(requests.size(), 2u) << entry.name;
        EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /v1/auth/logout");
        // The sign-out carries the token from the answer, which never reached the store.
        EXPECT_EQ(requests[1].header("authorization"), "Bearer " + service->issued_tokens().at(0));
        EXPECT_TRUE(service->open_sessions().empty()) << entry.name;
        EXPECT_EQ(device.saved_session(), "<absent>") << entry.name;
        // The device keeps what it had before: no identity in the first two rows, the 0x33 one in
        // the third.
        EXPECT_EQ(identity_key(device),
                  entry.signed_in_already
                      ? std::optional(IdentityFixture::public_key_of(*entry.signed_in_already))
                      : std::nullopt)
            << entry.name;
    }
}

TEST_F(AccountCommandsTest, TheSignedInAccountOrNull) {
    using zuvo::testing::ScriptedReply;
    // A real login supplies a token the service accepts; the rows then write the entry directly.
    ASSERT_TRUE(login().contains("status"));
    const std::string token = service->issued_tokens()[0];
    struct Case {
        const char* name;
        std::optional<std::string> saved;
        std::optional<ScriptedReply> reply;
        Json answer;
        std::string saved_after;
        std::size_t requests_sent;
    };
    // Only the rejected token and the one with a line feed lose their entry; the second of these
    // is dropped without a request. Bytes that are not UTF-8 read as no session but stay stored,
    // since account_me only loads them.
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, nullptr, "<absent>", 0},
        {"bytes that are not UTF-8", "\xff\xfe", std::nullopt, nullptr, "\xff\xfe", 0},
        {"a token the service rejects", "stale", std::nullopt, nullptr, "<absent>", 1},
        {"a token with a line feed", "bad\ntoken", std::nullopt, nullptr, "<absent>", 0},
        {"a code in other letters keeps the session", token,
         ScriptedReply::with_body(401, R"({"error":{"code":"UNAUTHORIZED"}})"),
         failure("Something went wrong. Try again."), token, 1},
        {"rate limited keeps the session", token,
         ScriptedReply::with_body(429, R"({"error":{"code":"rate_limited"}})"),
         failure("Too many attempts. Wait a moment and try again."), token, 1},
        {"an empty answer", token, ScriptedReply::with_body(200, ""),
         failure("Zuvo couldn't reach the account service. Check your connection and try again."), token, 1},
    };
    for (const Case& entry : cases) {
        (void)fixture.identity.backend->remove(zuvo::testing::AccountFixture::session_key());
        if (entry.saved) {
            fixture.save_session(*entry.saved);
        }
        if (entry.reply) {
            service->relay().enqueue(*entry.reply);
        }
        // The log also holds the login and earlier rows, so only the difference belongs to this
        // row.
        const std::size_t before = service->relay().requests().size();
        EXPECT_EQ(call("account_me"), entry.answer) << entry.name;
        EXPECT_EQ(fixture.saved_session(), entry.saved_after) << entry.name;
        EXPECT_EQ(service->relay().requests().size() - before, entry.requests_sent) << entry.name;
    }

    // Without an account service nothing is read or sent.
    fixture.save_session(token);
    const std::size_t before = service->relay().requests().size();
    // With no origin the host has no account service, although a good token is saved.
    fixture.build_host(std::nullopt, std::nullopt);
    use(fixture);
    EXPECT_EQ(call("account_me"), nullptr);
    EXPECT_EQ(call("account_status"), nullptr);
    EXPECT_EQ(call("account_login", {{"email", "a"}, {"password", "b"}}),
              failure("This copy of Zuvo has no account service configured."));
    EXPECT_EQ(service->relay().requests().size(), before);
}

// The service keeps the connection after answering, then reads the next request and closes
// unanswered: that request arrives once and the person is told the service was not reached.
TEST_F(AccountCommandsTest, ARequestCutOffUnansweredIsNotSentAgain) {
    ASSERT_TRUE(login().contains("status"));
    service->relay().enqueue(zuvo::testing::ScriptedReply::close_without_answer());
    EXPECT_EQ(call("account_me"),
              failure("Zuvo couldn't reach the account service. Check your connection and try again."));
    // The whole log is compared, so a second attempt would show as a third target.
    EXPECT_EQ(targets(), (std::vector<std::string>{"POST /v1/auth/login", "GET /v1/auth/me"}));
    // An unanswered request carries no "unauthorized" code, so the session stays.
    EXPECT_EQ(fixture.saved_session(), service->issued_tokens()[0]);
}

TEST_F(AccountCommandsTest, SigningOutForgetsTheSessionEvenWithoutTheService) {
    ASSERT_TRUE(login().contains("status"));
    const std::string token = service->issued_tokens()[0];
    EXPECT_EQ(call("account_logout"), nullptr);
    EXPECT_EQ(targets().back(), "POST /v1/auth/logout");
    EXPECT_TRUE(service->open_sessions().empty());
    EXPECT_EQ(fixture.saved_session(), "<absent>");
    // The identity stays.
    EXPECT_EQ(identity_key(), IdentityFixture::public_key_of(0x11));

    // Nothing saved: nothing sent.
    const std::size_t before = service->relay().requests().size();
    EXPECT_EQ(call("account_logout"), nullptr);
    EXPECT_EQ(service->relay().requests().size(), before);

    // The service gone: still forgotten.
    fixture.save_session(token);
    service.reset();
    EXPECT_EQ(call("account_logout"), nullptr);
    EXPECT_EQ(fixture.saved_session(), "<absent>");
}

TEST_F(AccountCommandsTest, ALockedStoreIsReportedAndNothingIsSent) {
    ASSERT_TRUE(login().contains("status"));
    const std::size_t before = service->relay().requests().size();
    // The store starts to fail only after the login, so there is a saved token that cannot be
    // read.
    fixture.identity.backend->fail_every_call_with(platform::CredentialFailure::AccessDenied);
    const Json storage_failure =
        failure("Your sign-in could not be saved in secure storage. Unlock it and retry.");
    EXPECT_EQ(call("account_me"), storage_failure);
    EXPECT_EQ(call("account_logout"), storage_failure);
    EXPECT_EQ(service->relay().requests().size(), before);
    // No sign-out went out, so the service still counts the session as open.
    EXPECT_EQ(service->open_sessions().size(), 1u);
}

TEST_F(AccountCommandsTest, StatusAndTheEnterpriseGateSendNothing) {
    // Even an empty or unreadable address gets the same answer: the value is not judged.
    for (const std::string relay_url : {"", "not a url", "wss://community.example", "ftp://x"}) {
        EXPECT_EQ(call("enterprise_login_gate", {{"relayUrl", relay_url}}),
                  Json({{"status", "notRequired"}}));
    }
    EXPECT_EQ(
        call("enterprise_login_gate", Json::object()),
        failure("invalid args `relayUrl` for command `enterprise_login_gate`: command enterprise_login_gate "
                "missing required key relayUrl"));
    EXPECT_EQ(call("account_status"), Json("127.0.0.1:" + std::to_string(service->relay().port())));
    // The status shows the host without its scheme; ":443" and the closing slash go, ":8443"
    // stays.
    for (const auto& [setting, host] : std::vector<std::pair<std::string, std::string>>{
             {"https://accounts.example.com:443/", "accounts.example.com"},
             {"https://accounts.example.com:8443", "accounts.example.com:8443"}}) {
        fixture.build_host(setting, std::nullopt);
        use(fixture);
        EXPECT_EQ(call("account_status"), Json(host)) << setting;
    }
    // Nothing in this test logs in, so the log has to be empty from the start to here.
    EXPECT_TRUE(service->relay().requests().empty());
}

}  // namespace
}  // namespace zuvo::app::account
