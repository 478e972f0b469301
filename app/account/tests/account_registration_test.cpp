// Registration, the mailed proof and passwords through the dispatcher, against the stand-in.
#include <gtest/gtest.h>

#include <regex>

#include "testing/app/account_commands_fixture.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::account {
namespace {

using Json = nlohmann::json;
using zuvo::testing::AccountCommandsTest;
using zuvo::testing::ScriptedReply;

// Calls the account commands through the fixture and checks three things after each step: the
// answer, the exact request body the service received, and what was kept as identity and saved
// session. A proof read from the service takes the place of the mail and feeds the verify and
// reset commands. Scripted replies stand in where the service itself would not give the wanted
// answer. The sample password has blanks at both ends, because addresses, codes and tokens are
// trimmed while passwords must arrive unchanged.
Json registration(const std::string& email) {
    return {{"email", email}, {"password", " ten letters "}, {"displayName", "Lin"}};
}

// The body of a registration: the form in key order, then the key pair, both lowercase hex.
const std::regex registration_body(
    R"re(\{"display_name":"Lin","email":"([^"]+)","password":" ten letters ",)re"
    R"re("nostr_pubkey":"([0-9a-f]{64})","secret_key":"([0-9a-f]{64})"\})re");

// Registers two people so that their keys can be compared, then verifies only the first and
// follows that key back into the identity.
TEST_F(AccountCommandsTest, RegistrationSendsAFreshKeyPairThatVerificationBringsBack) {
    EXPECT_EQ(call("account_register", registration("lin@example.com")), nullptr);
    EXPECT_EQ(call("account_register", registration("kai@example.com")), nullptr);
    // A copy taken now, so the requests made later in the test do not change what the loop reads.
    const auto requests = service->relay().requests();
    ASSERT_EQ(requests.size(), 2u);
    // Each as "<secret key> <public key>", for the independent judge.
    std::vector<std::string> key_pairs;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method + " " + request.target, "POST /v1/accounts/register");
        std::smatch members;
        // regex_match needs the whole body to fit, so an extra member, another key order or
        // uppercase hex fails. The groups are 1 the address, 2 the public key and 3 the secret
        // key, and they point into request.body.
        ASSERT_TRUE(std::regex_match(request.body, members, registration_body)) << request.body;
        // Swaps the two, since the body names the public key first and the judge wants the secret
        // first.
        key_pairs.push_back(members[3].str() + " " + members[2].str());
    }
    // Equal pairs would mean that the key is fixed or reused between registrations.
    EXPECT_NE(key_pairs[0], key_pairs[1]);
    for (const std::string& answer : zuvo::testing::run_node_judge("public_keys.mjs", key_pairs)) {
        EXPECT_EQ(answer, "ok");
    }
    // Registering signs nobody in and keeps nothing here.
    EXPECT_EQ(identity_key(), std::nullopt);
    EXPECT_EQ(fixture.identity.saved_identity_text(), "<absent>");
    EXPECT_EQ(fixture.saved_session(), "<absent>");

    // The mailed code, with blanks around it and the address as typed, and the password as it is.
    const auto proof = service->mailed_proof("lin@example.com").value();
    // The blank, the tab and the blank before the code must be gone from the request body checked
    // below, while the password keeps both of its blanks.
    const Json verified =
        call("account_verify", {{"proof", {{"email", " lin@example.com\t"}, {"code", " " + proof.code}}},
                                {"password", " ten letters "}});
    const std::string public_key = service->account("lin@example.com")->public_key;
    EXPECT_EQ(verified, Json({{"account",
                               {{"id", "acct-new-1"},
                                {"email", "lin@example.com"},
                                {"display_name", "Lin"},
                                {"nostr_pubkey", public_key}}},
                              {"is_operator", false},
                              {"communities", Json::array()}}));
    EXPECT_EQ(service->relay().requests().back().body,
              R"({"code":")" + proof.code + R"(","email":"lin@example.com","password":" ten letters "})");
    // The identity is the key generated at registration, returned by the service, and not a new
    // one.
    EXPECT_EQ(identity_key(), public_key);
    EXPECT_EQ(fixture.saved_session(), service->issued_tokens().back());

    // The proof is used up.
    EXPECT_EQ(call("account_verify", {{"proof", {{"token", proof.token}}}, {"password", " ten letters "}}),
              failure("This link or code is no longer valid. Ask for a new one."));
}

// Goes through replies to one and the same registration. With a success status an empty body or
// any JSON value counts as done, text that is not JSON counts as an unreachable service, and a
// known error code gets its own sentence.
TEST_F(AccountCommandsTest, ARegistrationAnswerNeedsOnlyToBeJson) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        Json answer;
    };
    const Case cases[] = {
        {"empty", ScriptedReply::with_body(200, ""), nullptr},
        {"an object", ScriptedReply::with_body(201, R"({"id":"x"})"), nullptr},
        {"a number", ScriptedReply::with_body(200, " 7 "), nullptr},
        {"not JSON", ScriptedReply::with_body(200, "created", "text/plain"), unreachable_failure()},
        {"taken", ScriptedReply::with_body(409, R"({"error":{"code":"account_exists"}})"),
         failure("You already have an account. Sign in instead.")},
    };
    for (const Case& entry : cases) {
        // One reply is queued for one call, so each row is answered by its own entry and none is
        // left over for the next.
        service->relay().enqueue(entry.reply);
        EXPECT_EQ(call("account_register", registration("lin@example.com")), entry.answer) << entry.name;
    }
    // Rebuilds the host without service settings; use then points call at the new one, and without
    // it the old host would answer.
    fixture.build_host(std::nullopt, std::nullopt);
    use(fixture);
    EXPECT_EQ(call("account_register", registration("lin@example.com")), unconfigured_failure());
    EXPECT_EQ(call("account_accept", {{"token", "t"}, {"password", "p"}, {"displayName", "d"}}),
              unconfigured_failure());
    // One request for each row, five in all, so the two unconfigured commands were refused before
    // anything was sent.
    EXPECT_EQ(service->relay().requests().size(), std::size(cases));
}

TEST_F(AccountCommandsTest, AProofIsALinkTokenOrAnAddressWithItsCode) {
    ASSERT_EQ(call("account_register", registration("lin@example.com")), nullptr);
    const auto proof = service->mailed_proof("lin@example.com").value();
    // A proof with every member is sent as its token, trimmed.
    const Json both = {{"token", "\u00a0" + proof.token + " "}, {"email", "x@example.com"}, {"code", "0"}};
    EXPECT_TRUE(call("account_verify", {{"proof", both}, {"password", " ten letters "}}).contains("account"));
    EXPECT_EQ(service->relay().requests().back().body,
              R"({"password":" ten letters ","token":")" + proof.token + R"("})");

    // Remembered so that the end of the test can show that malformed proofs never reach the
    // service.
    const std::size_t before = service->relay().requests().size();
    // The two commands share the proof format but name their password differently, so each is
    // paired with its own key.
    for (const auto& [command, password_key] : std::vector<std::pair<std::string, std::string>>{
             {"account_verify", "password"}, {"account_reset", "newPassword"}}) {
        // An address without a code, a code without an address, a bare string, and a token of the
        // wrong type: each fits neither form of proof.
        for (const Json& proof_argument :
             {Json{{"email", "lin@example.com"}}, Json{{"code", "1"}}, Json("t"), Json{{"token", 5}}}) {
            EXPECT_EQ(call(command, {{"proof", proof_argument}, {password_key, "p"}}),
                      failure("invalid args `proof` for command `" + command +
                              "`: data did not match any variant of untagged enum MailProof"))
                << command << " " << proof_argument.dump();
        }
    }
    EXPECT_EQ(service->relay().requests().size(), before);
}

TEST_F(AccountCommandsTest, ResendingForgettingResettingAndChangingAPassword) {
    ASSERT_EQ(call("account_register", registration("lin@example.com")), nullptr);
    const auto first = service->mailed_proof("lin@example.com").value();
    EXPECT_EQ(call("account_resend", {{"email", "lin@example.com"}}), nullptr);
    // Resending replaces the code instead of mailing the first one again.
    EXPECT_NE(service->mailed_proof("lin@example.com")->code, first.code);
    EXPECT_EQ(service->relay().requests().back().body, R"({"email":"lin@example.com"})");

    EXPECT_EQ(call("account_forgot", {{"email", "ada@example.com"}}), nullptr);
    EXPECT_EQ(service->relay().requests().back().body, R"({"email":"ada@example.com"})");
    const auto reset = service->mailed_reset_proof("ada@example.com").value();
    // The blank after the address is trimmed, the ones around the new password are kept, and
    // newPassword goes out as new_password.
    EXPECT_EQ(call("account_reset", {{"proof", {{"email", "ada@example.com "}, {"code", reset.code}}},
                                     {"newPassword", " a new password "}}),
              nullptr);
    EXPECT_EQ(
        service->relay().requests().back().body,
        R"({"code":")" + reset.code + R"(","email":"ada@example.com","new_password":" a new password "})");
    EXPECT_EQ(
        call("account_reset", {{"proof", {{"token", reset.token}}}, {"newPassword", " a new password "}}),
        failure("This link or code is no longer valid. Ask for a new one."));
    // Unlike a malformed proof, a spent one is still sent; the refusal comes from the service.
    EXPECT_EQ(service->relay().requests().back().body,
              R"({"new_password":" a new password ","token":")" + reset.token + R"("})");
    // Nothing of it signed anyone in.
    EXPECT_EQ(fixture.saved_session(), "<absent>");

    const Json change = {{"currentPassword", " a new password "}, {"newPassword", "the third password"}};
    const std::size_t before = service->relay().requests().size();
    // Nobody is signed in yet, so the command is refused here and the request count stays the
    // same.
    EXPECT_EQ(call("account_change_password", change), sign_in_again_failure());
    EXPECT_EQ(service->relay().requests().size(), before);

    // Signing in with the new password proves that the reset took effect, and gives the session
    // that the change needs.
    ASSERT_TRUE(login("ada@example.com", " a new password ").contains("account"));
    EXPECT_EQ(call("account_change_password", change), nullptr);
    const auto sent = service->relay().requests().back();
    EXPECT_EQ(sent.body, R"({"current_password":" a new password ","new_password":"the third password"})");
    EXPECT_EQ(sent.header("authorization"), "Bearer " + service->issued_tokens().back());
    // The same change again fails because its current password was just replaced by "the third
    // password". A wrong password must not end the session, as the next line checks.
    EXPECT_EQ(call("account_change_password", change), failure("Wrong e-mail or password."));
    EXPECT_EQ(fixture.saved_session(), service->issued_tokens().back());

    // A record where none is expected is not a success.
    service->relay().enqueue(ScriptedReply::with_body(200, "{}"));
    // Stricter than registration, which accepts an object as success: here even an empty one is a
    // failure.
    EXPECT_EQ(call("account_change_password", change), unreachable_failure());

    service->expire_session(service->issued_tokens().back());
    // The same failure as without a session, but this time the host holds a token and the service
    // rejects it. That also removes the saved session, so account_me then answers null.
    EXPECT_EQ(call("account_change_password", change), sign_in_again_failure());
    EXPECT_EQ(fixture.saved_session(), "<absent>");
    EXPECT_EQ(call("account_me"), nullptr);
}

}  // namespace
}  // namespace zuvo::app::account
