// What the demo's account service keeps between runs: a service started again on the same port
// with the kept document knows the accounts and the open sessions of the last one, says the mailed
// codes as they go out, and hands out no token or account number a kept one already has.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "testing/demo/kept_accounts.hpp"
#include "testing/http_exchange.hpp"

namespace zuvo::testing::demo {
namespace {

using platform::net::HttpClient;
using platform::net::HttpRequest;

// Sends one request and gives the status, a space and the body as one string, so an empty 201
// answer reads "201 ". An empty `body` sends neither a body nor a content type, and an empty
// `token` no Authorization header.
std::string exchange(HttpClient& client, const std::string& method, const std::string& url,
                     const std::string& body, const std::string& token = "") {
    HttpRequest request{method, url, {}, body.empty() ? std::nullopt : std::optional<std::string>(body)};
    if (!body.empty()) {
        request.headers.push_back({"Content-Type", "application/json"});
    }
    if (!token.empty()) {
        request.headers.push_back({"Authorization", "Bearer " + token});
    }
    return status_and_body(client, request);
}

// The address is spliced in unescaped, so it must hold no quotes or backslashes. Everything else
// is the same for each account.
std::string register_body(const std::string& email) {
    return R"({"display_name":"Lin","email":")" + email +
           R"(","password":"0123456789","nostr_pubkey":"aa","secret_key":"bb"})";
}

// Registers and verifies an account on one service, keeps its document, ends it, and then checks a
// second service on the same port against that document.
TEST(KeptAccountsTest, AServiceStartedAgainKnowsTheLastOnesAccountsAndSessions) {
    auto certificates = make_test_certificates();
    ASSERT_TRUE(certificates) << certificates.error();
    platform::net::HttpClientOptions options;
    // Both services start with these same certificates, so one client that trusts their authority
    // can talk to either.
    options.additional_certificate_authority_pem = certificates->authority_pem;
    const auto client = *HttpClient::create(options);

    // Declared before the service because the mail callback holds a reference to it.
    std::vector<std::string> mailed;
    auto first = AccountServiceStandIn::start(*certificates);
    ASSERT_TRUE(first) << first.error();
    (*first)->on_mail(
        [&mailed](const std::string& email, const MailedProof& proof, std::string_view purpose) {
            mailed.push_back(std::string(purpose) + " " + email + " " + proof.code);
        });
    // Origin and port are read now, as the service they come from is gone by the time they are
    // compared and reused.
    const std::string origin = (*first)->origin();
    const std::uint16_t port = (*first)->relay().port();
    ASSERT_EQ(exchange(*client, "POST", origin + "/v1/accounts/register", register_body("lin@example.com")),
              "201 ");
    const auto proof = (*first)->mailed_proof("lin@example.com");
    ASSERT_TRUE(proof);
    EXPECT_EQ(mailed, std::vector<std::string>{"verify lin@example.com " + proof->code});
    const std::string verified =
        exchange(*client, "POST", origin + "/v1/accounts/verify",
                 R"({"code":")" + proof->code + R"(","email":"lin@example.com","password":"0123456789"})");
    ASSERT_TRUE(verified.starts_with("200 ")) << verified;
    // Skips the four characters of "200 " to reach the JSON.
    const std::string token = (*zuvo::json::parse(verified.substr(4)))["session_token"].get<std::string>();
    const nlohmann::json kept = kept_accounts(**first);
    // The document must be taken before this line, and the first service must be gone before the
    // second can listen on its port.
    first->reset();

    auto second = AccountServiceStandIn::start(*certificates, port);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ((*second)->origin(), origin);
    ASSERT_TRUE(restore_accounts(**second, kept));
    // The token was issued by the first service, so it is accepted here only if the open session
    // was restored too.
    EXPECT_TRUE(exchange(*client, "GET", origin + "/v1/auth/me", "", token).starts_with("200 "));
    const std::string signed_in = exchange(*client, "POST", origin + "/v1/auth/login",
                                           R"({"email":"lin@example.com","password":"0123456789"})");
    ASSERT_TRUE(signed_in.starts_with("200 ")) << signed_in;
    // A new login must not repeat the restored token, nor may the new account below repeat a
    // restored id.
    EXPECT_NE((*zuvo::json::parse(signed_in.substr(4)))["session_token"], token);
    ASSERT_EQ(exchange(*client, "POST", origin + "/v1/accounts/register", register_body("kim@example.com")),
              "201 ");
    EXPECT_NE((*second)->account("kim@example.com")->id, (*second)->account("lin@example.com")->id);
    // front() is evaluated only when the expectation fails, that is, when there is a fault to
    // show.
    EXPECT_TRUE((*second)->faults().empty()) << (*second)->faults().front();
    // nullptr becomes a JSON null, which must be refused as a kept document.
    EXPECT_FALSE(restore_accounts(**second, nullptr));
}

}  // namespace
}  // namespace zuvo::testing::demo
