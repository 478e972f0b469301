// Invitations, community addresses and creation through the dispatcher, against the stand-in.
#include <gtest/gtest.h>

#include "testing/app/account_commands_fixture.hpp"

namespace zuvo::app::account {
namespace {

using Json = nlohmann::json;
using zuvo::testing::AccountCommandsTest;
using zuvo::testing::ScriptedReply;

// The one text for "invalid_token", whether the device refuses the value itself or the service
// answers with that code.
const std::string invalid_token_text = "This link or code is no longer valid. Ask for a new one.";

TEST_F(AccountCommandsTest, AnInvitationFromSendingToAcceptanceOnAnotherDevice) {
    ASSERT_TRUE(login().contains("account"));
    EXPECT_EQ(call("account_invite",
                   {{"role", "member"}, {"email", "bo@example.com"}, {"community", "one.example"}}),
              Json("sent"));
    // Keys are sorted by nlohmann::json, not kept in the order of the payload, so "role" comes
    // last although it was given first.
    EXPECT_EQ(service->relay().requests().back().body,
              R"({"community":"one.example","email":"bo@example.com","role":"member"})");
    const std::string token = service->invitation_token("bo@example.com").value();
    const Json pending = {{"id", "inv-1"},
                          {"email", "bo@example.com"},
                          {"community", "one.example"},
                          {"role", "member"},
                          {"status", "pending"},
                          {"account_exists", false},
                          {"expires_at", "2030-01-01T00:00:00Z"}};
    EXPECT_EQ(call("account_invitations", {{"community", "one.example"}}), Json::array({pending}));

    // Bo, on a device of their own, looks it up and accepts it without a sign-in.
    zuvo::testing::AccountFixture bo;
    bo.build_host(service->origin(), service->certificate_authority_pem());
    use(bo);
    // The blank and the line feed around the token are trimmed before it goes into the path, as
    // the target below shows.
    EXPECT_EQ(call("account_invitation", {{"token", " " + token + "\n"}}), pending);
    EXPECT_EQ(targets().back(), "GET /v1/invitations/" + token);
    EXPECT_FALSE(service->relay().requests().back().header("authorization"));
    // Blanks are trimmed from the token only; the password and the display name are sent as typed.
    const Json accepted =
        call("account_accept",
             {{"token", "\t" + token + " "}, {"password", " bo's password "}, {"displayName", " Bo "}});
    const auto body = service->relay().requests().back().body;
    const std::string public_key = service->account("bo@example.com").value().public_key;
    const std::string secret_key = service->account("bo@example.com").value().secret_key.value();
    EXPECT_EQ(body, R"({"display_name":" Bo ","password":" bo's password ","token":")" + token +
                        R"(","nostr_pubkey":")" + public_key + R"(","secret_key":")" + secret_key + R"("})");
    // No "name" key is expected for the community: a record without a name leaves it out instead
    // of giving null.
    EXPECT_EQ(accepted,
              Json({{"account",
                     {{"id", "acct-new-1"},
                      {"email", "bo@example.com"},
                      {"display_name", " Bo "},
                      {"nostr_pubkey", public_key}}},
                    {"is_operator", false},
                    {"communities",
                     {{{"host", "one.example"}, {"role", "member"}, {"relay_url", "wss://one.example"}}}}}));
    // Accepting also signs Bo in: the new key is this device's identity and the issued token is
    // saved.
    EXPECT_EQ(identity_key(bo), public_key);
    EXPECT_EQ(bo.saved_session(), service->issued_tokens().back());

    // Back on Ada's device: the list shows it taken, a second invitation is withdrawn.
    use(fixture);
    EXPECT_EQ(call("account_invitations", {{"community", "one.example"}})[0]["status"], "accepted");
    ASSERT_EQ(call("account_invite",
                   {{"email", "cy@example.com"}, {"role", "admin"}, {"community", "one.example"}}),
              Json("sent"));
    // Cy's invitation is the second one made, hence inv-2. It is still pending and can be
    // withdrawn, unlike inv-1 below, which Bo has accepted.
    EXPECT_EQ(call("account_revoke_invitation", {{"id", "inv-2"}}), nullptr);
    EXPECT_EQ(targets().back(), "DELETE /v1/invitations/inv-2");
    EXPECT_TRUE(service->relay().requests().back().body.empty());
    EXPECT_EQ(call("account_revoke_invitation", {{"id", "inv-1"}}),
              failure("This invitation is no longer pending."));
}

// Values on both sides of the rule go through the lookup, which trims, and the withdrawal, which
// does not. Bad ones must be refused on the device, good ones must reach the service.
TEST_F(AccountCommandsTest, TokensAndIdsOutsideTheRuleAreRefusedUnsent) {
    ASSERT_TRUE(login().contains("account"));
    const std::size_t before = service->relay().requests().size();
    // 128 bytes is the longest accepted; the 129 in the list below is one too many.
    const std::string longest(128, 'a');
    // The blank-only value is empty once trimmed as a token and has forbidden bytes as an id.
    // "a%2Fb" fails on "%", so an escaped slash cannot slip through, and the accented letter fails
    // because its UTF-8 bytes are outside ASCII.
    for (const std::string& bad :
         {std::string(129, 'a'), std::string(), std::string(" \t\u3000"), std::string("a.b"),
          std::string("a~b"), std::string("a%2Fb"), std::string("caf\u00e9"), std::string("a/b"),
          std::string("a?b"), std::string("a b")}) {
        EXPECT_EQ(call("account_invitation", {{"token", bad}}), failure(invalid_token_text)) << bad;
        EXPECT_EQ(call("account_revoke_invitation", {{"id", bad}}), failure(invalid_token_text)) << bad;
    }
    // An id is taken as it is: blanks around it break the rule.
    EXPECT_EQ(call("account_revoke_invitation", {{"id", " abc "}}), failure(invalid_token_text));
    // All the refusals above happened before sending: the count is still the one taken after the
    // login.
    EXPECT_EQ(service->relay().requests().size(), before);

    // These three pass the rule, so the answer now comes from the service, which knows none of
    // them.
    EXPECT_EQ(call("account_invitation", {{"token", " abc "}}), failure("That no longer exists."));
    EXPECT_EQ(call("account_invitation", {{"token", longest}}), failure("That no longer exists."));
    EXPECT_EQ(call("account_revoke_invitation", {{"id", "A-z_09"}}), failure("That no longer exists."));
    EXPECT_EQ(targets().size() - before, 3u);
    EXPECT_EQ(targets()[before], "GET /v1/invitations/abc");
    EXPECT_EQ(targets()[before + 1], "GET /v1/invitations/" + longest);
    EXPECT_EQ(targets()[before + 2], "DELETE /v1/invitations/A-z_09");
}

// A blank becomes "+" and "&" becomes "%26", so "my zuvo&x" stays one value and cannot start a
// second parameter.
TEST_F(AccountCommandsTest, QueriesAreFormEncoded) {
    ASSERT_TRUE(login().contains("account"));
    EXPECT_EQ(call("account_invitations", {{"community", "my zuvo&x"}}), Json::array());
    EXPECT_EQ(call("account_invitations", {{"community", ""}}), Json::array());
    // The address is not checked on the device: even this one is sent, and the text comes from the
    // service's refusal.
    EXPECT_EQ(call("account_slug_available", {{"slug", "a b&c"}}),
              failure("Use 3 to 40 lowercase letters, numbers or hyphens."));
    EXPECT_EQ(call("account_slug_available", {{"slug", ""}}),
              failure("Use 3 to 40 lowercase letters, numbers or hyphens."));
    // One copy of the list, so both iterators below come from the same vector; the last four
    // entries leave out the login.
    const auto seen = targets();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 4, seen.end()),
              (std::vector<std::string>{
                  "GET /v1/invitations?community=my+zuvo%26x",
                  "GET /v1/invitations?community=", "GET /v1/communities/slug-available?slug=a+b%26c",
                  "GET /v1/communities/slug-available?slug="}));
}

// The steps build on each other: "fresh" is free, is then created, is refused the second time, and
// finally appears in Ada's communities.
TEST_F(AccountCommandsTest, ChoosingAnAddressAndCreatingACommunity) {
    ASSERT_TRUE(login().contains("account"));
    // A free address has a host and a null reason, a taken one the reverse; both keys are present
    // either way.
    EXPECT_EQ(call("account_slug_available", {{"slug", "fresh"}}),
              Json({{"available", true}, {"reason", nullptr}, {"host", "fresh.zuvo.test"}}));
    EXPECT_EQ(call("account_slug_available", {{"slug", "taken"}}),
              Json({{"available", false}, {"reason", "taken"}, {"host", nullptr}}));
    // An empty name is a valid one: it is sent and answered as "", not left out.
    EXPECT_EQ(call("account_create_community", {{"slug", "fresh"}, {"name", ""}}),
              Json({{"name", ""}, {"host", "fresh.zuvo.test"}, {"relay_url", "wss://fresh.zuvo.test"}}));
    EXPECT_EQ(service->relay().requests().back().body, R"({"name":"","slug":"fresh"})");
    EXPECT_EQ(call("account_create_community", {{"name", "Again"}, {"slug", "fresh"}}),
              failure("That address is taken. Choose another."));
    EXPECT_EQ(call("account_create_community", {{"name", "Admins"}, {"slug", "admin"}}),
              failure("That address is reserved. Choose another."));
    EXPECT_EQ(call("account_me")["communities"].back(), Json({{"host", "fresh.zuvo.test"},
                                                              {"role", "owner"},
                                                              {"relay_url", "wss://fresh.zuvo.test"},
                                                              {"name", ""}}));
}

// Every signed-in command asks to sign in again without a saved sign-in, and forgets one that the
// service no longer accepts; the lookup and the accept never touch it.
TEST_F(AccountCommandsTest, TheSavedSignInOfTheSignedInCommands) {
    // The arguments are all in order, so the answers below depend on the saved sign-in alone.
    const std::vector<std::pair<std::string, Json>> signed_in_calls = {
        {"account_invitations", {{"community", "one.example"}}},
        {"account_invite", {{"email", "bo@example.com"}, {"role", "member"}, {"community", "one.example"}}},
        {"account_revoke_invitation", {{"id", "inv-1"}}},
        {"account_slug_available", {{"slug", "fresh"}}},
        {"account_create_community", {{"name", "Fresh"}, {"slug", "fresh"}}},
        {"account_change_password", {{"currentPassword", "a"}, {"newPassword", "b"}}},
    };
    for (const auto& [command, payload] : signed_in_calls) {
        EXPECT_EQ(call(command, payload), sign_in_again_failure()) << command;
    }
    EXPECT_TRUE(service->relay().requests().empty());

    for (const auto& [command, payload] : signed_in_calls) {
        // Saved anew each round, because the round before ended with the token forgotten.
        fixture.save_session("stale-token");
        EXPECT_EQ(call(command, payload), sign_in_again_failure()) << command;
        EXPECT_EQ(fixture.saved_session(), "<absent>") << command;
        EXPECT_EQ(service->relay().requests().back().header("authorization"), "Bearer stale-token")
            << command;
    }

    fixture.save_session("kept-token");
    const Json unauthorized = Json::parse(R"({"error":{"code":"unauthorized"}})");
    // The lookup and the accept get the same code as above but carry no token, so the refusal says
    // nothing about the saved one.
    service->relay().enqueue(ScriptedReply::with_body(401, unauthorized.dump()));
    EXPECT_EQ(call("account_invitation", {{"token", "abc"}}), sign_in_again_failure());
    service->relay().enqueue(ScriptedReply::with_body(401, unauthorized.dump()));
    EXPECT_EQ(call("account_accept", {{"token", "abc"}, {"password", "p"}, {"displayName", "d"}}),
              sign_in_again_failure());
    EXPECT_EQ(fixture.saved_session(), "kept-token");
    EXPECT_FALSE(service->relay().requests().back().header("authorization"));
}

// The person's text for each refusal of the service, and for answers that do not read.
TEST_F(AccountCommandsTest, RefusalsOfTheServiceReachThePersonAsTheirTexts) {
    // Signed in first, since without a saved token the signed-in commands would stop before using
    // their reply.
    ASSERT_TRUE(login().contains("account"));
    struct Case {
        std::string command;
        Json payload;
        ScriptedReply reply;
        Json answer;
    };
    // Builds an error answer: refusal(400, "weak_password") has the status 400 and the body
    // {"error":{"code":"weak_password"}}.
    const auto refusal = [](std::uint16_t status, const std::string& code) {
        return ScriptedReply::with_body(status, R"({"error":{"code":")" + code + R"("}})");
    };
    // The values may be meaningless, such as the role "r", because the queued reply answers
    // whatever is sent.
    const Json registering = {{"email", "x@example.com"}, {"password", "p"}, {"displayName", "X"}};
    const Json verifying = {{"proof", {{"token", "t"}}}, {"password", "p"}};
    const Json accepting = {{"token", "t"}, {"password", "p"}, {"displayName", "X"}};
    const Json inviting = {{"email", "x"}, {"role", "r"}, {"community", "c"}};
    const Json creating = {{"name", "N"}, {"slug", "s"}};
    // The text follows the code, not the status: "mail_delivery_failed" reads the same with 503
    // and 502. A 200 that cannot be decoded counts as not reaching the service, while a 500
    // without a code gives the general text. For a withdrawal, "null" is a good answer and "not
    // json" is not. No row uses "unauthorized", the code that would delete the session.
    const Case cases[] = {
        {"account_register", registering, refusal(400, "weak_password"),
         failure("Use a password with at least 10 characters.")},
        {"account_register", registering, refusal(400, "invalid_email"),
         failure("Enter a valid e-mail address.")},
        {"account_register", registering, refusal(429, "rate_limited"),
         failure("Too many attempts. Wait a moment and try again.")},
        {"account_verify", verifying, refusal(400, "invalid_token"), failure(invalid_token_text)},
        {"account_verify", verifying, ScriptedReply::with_body(200, R"({"session_token":"s"})"),
         unreachable_failure()},
        {"account_resend",
         {{"email", "x"}},
         refusal(503, "mail_delivery_failed"),
         failure("The invitation e-mail could not be sent. Try again.")},
        {"account_forgot", {{"email", "x"}}, ScriptedReply::with_body(200, "{}"), unreachable_failure()},
        {"account_reset",
         {{"proof", {{"token", "t"}}}, {"newPassword", "p"}},
         refusal(400, "weak_password"),
         failure("Use a password with at least 10 characters.")},
        {"account_invitation", {{"token", "t"}}, ScriptedReply::with_body(200, ""), unreachable_failure()},
        {"account_accept", accepting, refusal(409, "invitation_not_pending"),
         failure("This invitation is no longer pending.")},
        {"account_accept", accepting, refusal(409, "account_exists"),
         failure("You already have an account. Sign in instead.")},
        {"account_invitations",
         {{"community", "c"}},
         ScriptedReply::with_body(200, ""),
         unreachable_failure()},
        {"account_invitations",
         {{"community", "c"}},
         refusal(403, "forbidden"),
         failure("You don't have permission to do that.")},
        {"account_invite", inviting, refusal(400, "invalid_role"),
         failure("That didn't look right. Check it and try again.")},
        {"account_invite", inviting, refusal(502, "mail_delivery_failed"),
         failure("The invitation e-mail could not be sent. Try again.")},
        {"account_revoke_invitation",
         {{"id", "i"}},
         refusal(404, "not_found"),
         failure("That no longer exists.")},
        {"account_revoke_invitation", {{"id", "i"}}, ScriptedReply::with_body(200, "null"), nullptr},
        {"account_revoke_invitation",
         {{"id", "i"}},
         ScriptedReply::with_body(200, "not json", "text/plain"),
         unreachable_failure()},
        {"account_slug_available",
         {{"slug", "s"}},
         ScriptedReply::with_body(200, R"({"available":"no"})"),
         unreachable_failure()},
        {"account_slug_available",
         {{"slug", "s"}},
         refusal(400, "invalid_slug"),
         failure("Use 3 to 40 lowercase letters, numbers or hyphens.")},
        {"account_create_community", creating, refusal(403, "community_creation_disabled"),
         failure("Creating zuvos is turned off on this server.")},
        {"account_create_community", creating, refusal(403, "community_limit_reached"),
         failure("You've reached the number of zuvos one account can create.")},
        {"account_create_community", creating, refusal(409, "slug_taken"),
         failure("That address is taken. Choose another.")},
        {"account_create_community", creating, refusal(409, "slug_reserved"),
         failure("That address is reserved. Choose another.")},
        {"account_create_community", creating, ScriptedReply::with_body(500, "oops", "text/plain"),
         failure("Something went wrong. Try again.")},
        {"account_create_community", creating,
         ScriptedReply::with_body(201, R"({"name":"N","host":"h","relay_url":"r"})"), unreachable_failure()},
    };
    for (const Case& entry : cases) {
        // One reply is queued for one call. A command that sent nothing would leave its reply for
        // the next row and shift the answers after it.
        service->relay().enqueue(entry.reply);
        EXPECT_EQ(call(entry.command, entry.payload), entry.answer)
            << entry.command << " " << entry.reply.body;
    }
    // None of these refusals forgot the sign-in.
    EXPECT_EQ(fixture.saved_session(), service->issued_tokens().back());
}

}  // namespace
}  // namespace zuvo::app::account
