// The account service stand-in itself: registration keeps the client's key pair and mails a
// proof that verification takes, and requests that break the wire rules are noted.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "testing/accounts/account_service_stand_in.hpp"
#include "testing/http_exchange.hpp"

namespace zuvo::testing {
namespace {

using platform::net::HttpClient;
using platform::net::HttpRequest;

// GoogleTest builds a new fixture object for each test, so accounts, sessions, mailed proofs and
// noted faults start empty and nothing carries over from one test to the next.
class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = AccountServiceStandIn::start();
        // A fatal failure here ends this function before the result is dereferenced.
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        platform::net::HttpClientOptions options;
        // The service answers over HTTPS with a certificate from its own test authority, so that
        // authority has to be in the options before the client is created.
        options.additional_certificate_authority_pem = service->certificate_authority_pem();
        client = *HttpClient::create(options);
    }

    // "status body" of one POST with a JSON body.
    std::string post(const std::string& path, const std::string& body) {
        return status_and_body(
            *client,
            HttpRequest{"POST", service->origin() + path, {{"Content-Type", "application/json"}}, body});
    }

    // The result has the shape `post` and `send` return: status, one space, body. For example, 409
    // and "account_exists" give `409 {"error":{"code":"account_exists"}}`.
    static std::string code_answer(int status, const std::string& code) {
        return std::to_string(status) + R"( {"error":{"code":")" + code + R"("}})";
    }

    // Members are destroyed in reverse order of declaration, so the fixture lets go of the client
    // before the service stops.
    std::unique_ptr<AccountServiceStandIn> service;
    std::shared_ptr<HttpClient> client;
};

TEST_F(StandInTest, RegistersAMailsAProofAndVerifiesWithIt) {
    // The key pair follows the other members, which are in ascending order among themselves.
    // Sorting all five would put nostr_pubkey before password, which the service refuses.
    const std::string key_request =
        R"({"display_name":"Lin","email":"lin@example.com","password":"0123456789",)"
        R"("nostr_pubkey":"aa","secret_key":"bb"})";
    // An empty body leaves just the status and the separating space.
    EXPECT_EQ(post("/v1/accounts/register", key_request), "201 ");
    EXPECT_EQ(post("/v1/accounts/register", key_request), code_answer(409, "account_exists"));
    const auto account = service->account("lin@example.com");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->public_key, "aa");
    EXPECT_EQ(account->secret_key, "bb");
    EXPECT_FALSE(account->verified);
    // The password is right, so this shows that an unverified account is refused with its own code
    // and not as bad credentials.
    EXPECT_EQ(post("/v1/auth/login", R"({"email":"lin@example.com","password":"0123456789"})"),
              code_answer(403, "email_not_verified"));

    // This copy has to be taken before the resend below, because `mailed_proof` then gives the
    // newer proof.
    const auto first = service->mailed_proof("lin@example.com");
    ASSERT_TRUE(first);
    EXPECT_EQ(post("/v1/accounts/verify/resend", R"({"email":"lin@example.com"})"), "200 ");
    // An unknown address gets the same answer as a known one, so the reply doesn't tell whether an
    // account exists.
    EXPECT_EQ(post("/v1/accounts/verify/resend", R"({"email":"nobody@example.com"})"), "200 ");
    const auto second = service->mailed_proof("lin@example.com");
    ASSERT_TRUE(second);
    EXPECT_NE(second->token, first->token);
    // A resend replaces the earlier proof, so the first token no longer verifies anything, even
    // with the right password.
    EXPECT_EQ(post("/v1/accounts/verify", R"({"password":"0123456789","token":")" + first->token + R"("})"),
              code_answer(400, "invalid_token"));
    // A typed code comes with the address it was mailed to. The wrong password doesn't use up the
    // proof: the same code succeeds in the next request.
    EXPECT_EQ(post("/v1/accounts/verify",
                   R"({"code":")" + second->code + R"(","email":"lin@example.com","password":"wrong"})"),
              code_answer(401, "invalid_credentials"));

    const std::string verified =
        post("/v1/accounts/verify",
             R"({"code":")" + second->code + R"(","email":"lin@example.com","password":"0123456789"})");
    // Checking the prefix first makes `substr(4)` valid: "200 " is four characters, and what
    // follows is the JSON record.
    ASSERT_TRUE(verified.starts_with("200 ")) << verified;
    const auto session = zuvo::json::parse(verified.substr(4));
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ((*session)["secret_key"], "bb");
    EXPECT_EQ((*session)["account"]["nostr_pubkey"], "aa");
    // Exactly one session is open, so the refused sign-in and the two failed verifications opened
    // none.
    EXPECT_EQ(service->open_sessions(),
              std::vector<std::string>{(*session)["session_token"].get<std::string>()});
    EXPECT_FALSE(service->mailed_proof("lin@example.com"));
    // Refusals such as 409 or 401 are not faults; those are kept for requests that break the wire
    // rules. The streamed `front()` is evaluated only on failure, when the list has an entry.
    EXPECT_TRUE(service->faults().empty()) << service->faults().front();
}

TEST_F(StandInTest, NotesRequestsThatBreakTheWireRules) {
    struct Case {
        std::string path;
        std::string body;
        std::string answer;
        // Why the stand-in notes a fault, or empty when it takes the request.
        std::string fault;
    };
    // The first body breaks two rules, a space after the comma and password before email, yet adds
    // one fault. The third is sorted throughout and is refused for exactly that, since the key
    // pair must come last. The fourth is well formed, so its short password is refused without a
    // fault.
    const Case cases[] = {
        {"/v1/auth/login", R"({"password":"p", "email":"e"})", code_answer(400, "invalid_request"),
         "not compact"},
        {"/v1/auth/login", R"({"password":"p","email":"e"})", code_answer(400, "invalid_request"),
         "out of order"},
        {"/v1/accounts/register",
         R"({"display_name":"D","email":"e@x","nostr_pubkey":"aa","password":"0123456789","secret_key":"bb"})",
         code_answer(400, "invalid_request"), "key pair not last"},
        {"/v1/accounts/register",
         R"({"display_name":"D","email":"e@x","password":"short","nostr_pubkey":"aa","secret_key":"bb"})",
         code_answer(400, "weak_password"), ""},
    };
    // The cases share one service and its faults accumulate, so the expected count is a running
    // total: 1, 2, 3, and still 3 after the last case.
    std::size_t expected_faults = 0;
    for (const Case& entry : cases) {
        EXPECT_EQ(post(entry.path, entry.body), entry.answer) << entry.body;
        expected_faults += entry.fault.empty() ? 0 : 1;
        EXPECT_EQ(service->faults().size(), expected_faults) << entry.body;
    }
}

}  // namespace
}  // namespace zuvo::testing

namespace zuvo::testing {
namespace {

// Adds a seeded account and its open session to the base fixture, for requests that need a Bearer
// token.
class SignedInStandInTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        StandInAccount owner;
        owner.id = "acct-o";
        owner.email = "owner@example.com";
        owner.password = "0123456789";
        owner.display_name = "Owner";
        owner.public_key = "cc";
        owner.secret_key = "dd";
        // `verified` keeps its default of true, so the sign-in below works without a mailed proof.
        service->add_account(owner);
        const auto session = zuvo::json::parse(
            post("/v1/auth/login", R"({"email":"owner@example.com","password":"0123456789"})").substr(4));
        ASSERT_TRUE(session);
        token = (*session)["session_token"].get<std::string>();
    }

    // Without `bearer` the request carries the owner's session token; a test passes another value
    // to see it refused. Content-Type is added only with a body, because the service counts it as
    // a fault on a request without one.
    std::string send(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                     std::optional<std::string> bearer = {}) {
        std::vector<HttpHeader> headers{{"Authorization", "Bearer " + bearer.value_or(token)}};
        if (body) {
            headers.push_back({"Content-Type", "application/json"});
        }
        return status_and_body(
            *client, HttpRequest{method, service->origin() + path, std::move(headers), std::move(body)});
    }

    std::string token;
};

TEST_F(SignedInStandInTest, InvitationsAreSentLookedUpListedAcceptedAndRevoked) {
    // The community name holds a space and an ampersand so that the list query further down has to
    // be decoded. The refused role uses up no id: the next invitation is still inv-1.
    EXPECT_EQ(send("POST", "/v1/invitations",
                   R"({"community":"my zuvo&x","email":"kim@example.com","role":"chief"})"),
              code_answer(400, "invalid_role"));
    EXPECT_EQ(send("POST", "/v1/invitations",
                   R"({"community":"my zuvo&x","email":"kim@example.com","role":"member"})"),
              R"(200 {"status":"sent"})");
    EXPECT_EQ(send("POST", "/v1/invitations", R"({"community":"c","email":"lee@example.com","role":"admin"})",
                   "stale"),
              code_answer(401, "unauthorized"));
    const auto invitation_token = service->invitation_token("kim@example.com");
    ASSERT_TRUE(invitation_token);
    const std::string record =
        R"({"account_exists":false,"community":"my zuvo&x","email":"kim@example.com","expires_at":)"
        R"("2030-01-01T00:00:00Z","id":"inv-1","role":"member","status":"pending"})";
    // This body is compact but lacks the members of a key request, which makes it the one fault
    // expected at the end of the test.
    EXPECT_EQ(post("/v1/invitations/accept", "{}"), code_answer(400, "invalid_request"));
    EXPECT_EQ(send("GET", "/v1/invitations/" + *invitation_token), "200 " + record);
    // The query decodes to "my zuvo&x": the plus is a space and %26 the ampersand, which would
    // otherwise end the parameter.
    EXPECT_EQ(send("GET", "/v1/invitations?community=my+zuvo%26x"), "200 {\"invitations\":[" + record + "]}");
    // An empty community matches no invitation rather than all of them.
    EXPECT_EQ(send("GET", "/v1/invitations?community="), R"(200 {"invitations":[]})");

    // Accepting needs no session, so it goes through `post`; the mailed token identifies the
    // invitation.
    const std::string accepted =
        post("/v1/invitations/accept", R"({"display_name":"Kim","password":"0123456789",)"
                                       R"("token":")" +
                                           *invitation_token + R"(","nostr_pubkey":"ee","secret_key":"ff"})");
    ASSERT_TRUE(accepted.starts_with("200 ")) << accepted;
    EXPECT_EQ(service->account("kim@example.com")->public_key, "ee");
    // An accepted invitation still exists but can't be revoked, hence 409, while an unknown id
    // gives 404.
    EXPECT_EQ(send("DELETE", "/v1/invitations/inv-1"), code_answer(409, "invitation_not_pending"));
    EXPECT_EQ(send("DELETE", "/v1/invitations/inv-9"), code_answer(404, "not_found"));
    EXPECT_EQ(service->faults(), std::vector<std::string>{"/v1/invitations/accept: not a key request: {}"});
}

TEST_F(SignedInStandInTest, CommunitiesAreCheckedAndCreated) {
    // The slug decodes to "a b&c" and is refused as a value, not as a broken request, so no fault
    // is noted.
    EXPECT_EQ(send("GET", "/v1/communities/slug-available?slug=a+b%26c"), code_answer(400, "invalid_slug"));
    EXPECT_EQ(send("GET", "/v1/communities/slug-available?slug=taken"),
              R"(200 {"available":false,"reason":"taken"})");
    EXPECT_EQ(send("GET", "/v1/communities/slug-available?slug=fresh"),
              R"(200 {"available":true,"host":"fresh.zuvo.test"})");
    EXPECT_EQ(
        send("POST", "/v1/communities", R"({"name":"Fresh","slug":"fresh"})"),
        R"(201 {"community":{"host":"fresh.zuvo.test","name":"Fresh","relay_url":"wss://fresh.zuvo.test"}})");
    // Creating the community took the slug that was reported as available above.
    EXPECT_EQ(send("POST", "/v1/communities", R"({"name":"Again","slug":"fresh"})"),
              code_answer(409, "slug_taken"));
    EXPECT_EQ(send("POST", "/v1/communities", R"({"name":"A","slug":"admin"})"),
              code_answer(409, "slug_reserved"));
    // The two refused creations left no record on the owner's account.
    EXPECT_EQ(service->account("owner@example.com")->communities.size(), 1u);
    EXPECT_TRUE(service->faults().empty()) << service->faults().front();
}

TEST_F(SignedInStandInTest, PasswordsAreResetWithAMailedProofAndChangedWhenSignedIn) {
    // Keeps only the three status digits, because a successful body carries a session token the
    // test can't predict.
    const auto login = [&](const std::string& password) {
        return post("/v1/auth/login", R"({"email":"owner@example.com","password":")" + password + R"("})")
            .substr(0, 3);
    };
    EXPECT_EQ(post("/v1/auth/password/forgot", R"({"email":"owner@example.com"})"), "200 ");
    EXPECT_EQ(post("/v1/auth/password/forgot", R"({"email":"nobody@example.com"})"), "200 ");
    const auto proof = service->mailed_reset_proof("owner@example.com");
    ASSERT_TRUE(proof);
    // The unknown address got the same 200 as the owner, but nothing was mailed to it.
    EXPECT_FALSE(service->mailed_reset_proof("nobody@example.com"));
    EXPECT_EQ(post("/v1/auth/password/reset", R"({"new_password":"abcdefghij","token":"wrong"})"),
              code_answer(400, "invalid_token"));
    // A weak new password leaves the proof unused, so the code from the same mail still works in
    // the next request.
    EXPECT_EQ(
        post("/v1/auth/password/reset", R"({"new_password":"short","token":")" + proof->token + R"("})"),
        code_answer(400, "weak_password"));
    EXPECT_EQ(
        post("/v1/auth/password/reset",
             R"({"code":")" + proof->code + R"(","email":"owner@example.com","new_password":"abcdefghij"})"),
        "200 ");
    EXPECT_EQ(login("0123456789"), "401");
    EXPECT_EQ(login("abcdefghij"), "200");

    // With a valid session a wrong current password gives 403; 401 is kept for an unknown session,
    // as the next request shows.
    EXPECT_EQ(send("POST", "/v1/auth/password/change",
                   R"({"current_password":"wrong","new_password":"klmnopqrst"})"),
              code_answer(403, "invalid_credentials"));
    EXPECT_EQ(send("POST", "/v1/auth/password/change",
                   R"({"current_password":"abcdefghij","new_password":"klmnopqrst"})", "stale"),
              code_answer(401, "unauthorized"));
    // The token dates from `SetUp`, before the reset, so resetting the password did not end the
    // open session.
    EXPECT_EQ(send("POST", "/v1/auth/password/change",
                   R"({"current_password":"abcdefghij","new_password":"klmnopqrst"})"),
              "200 ");
    EXPECT_EQ(login("klmnopqrst"), "200");
    EXPECT_TRUE(service->faults().empty()) << service->faults().front();
}

}  // namespace
}  // namespace zuvo::testing
