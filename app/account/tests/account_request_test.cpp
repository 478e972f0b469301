// One request of the account service against a loopback peer: what goes out, how every kind of
// answer is read, and what never leaves the device.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "app/account/account_request.hpp"
#include "app/account/account_sign_in.hpp"
#include "app/records/account_records.hpp"
#include "testing/app/account_fixture.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/relay/test_relay.hpp"

namespace zuvo::app::account {
namespace {

using zuvo::testing::ScriptedReply;
using zuvo::testing::TestRelay;

// Each test gets its own relay and host, so queued replies and recorded requests never carry over
// from one test to the next. Where a test expects an answer, it queues the reply first, then
// sends, then reads what the relay recorded.
class AccountRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = TestRelay::start();
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use `relay`
        // without a null check.
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        // The relay names its origin with a trailing "/", which the setting may carry.
        fixture.build_host(relay->origin(), relay->certificate_authority_pem());
    }

    // The code of a request whose answer carries no record, or "ok".
    std::string send(std::string method = "POST", std::optional<std::string> body = std::nullopt,
                     std::optional<std::string> token = std::nullopt) {
        // An absent body stays absent rather than turning into an empty one: the DELETE below
        // relies on this to see a request without a Content-Type.
        std::optional<SecretBytes> body_bytes;
        if (body) {
            body_bytes = SecretBytes(std::string_view(*body));
        }
        std::optional<SecretBytes> token_bytes;
        if (token) {
            token_bytes = SecretBytes(std::string_view(*token));
        }
        // The coroutine has finished when `run_to_end` returns, so a test may look at the relay's
        // requests right after this call.
        const auto sent = zuvo::testing::run_to_end(account_send(
            *fixture.host, std::move(method), "/v1/x", std::move(body_bytes), std::move(token_bytes)));
        // The prefix keeps a refusal with an empty code apart from success: an answer of "<html>"
        // with status 500 reads as "code:", not as "".
        return sent ? "ok" : "code:" + sent.error();
    }

    // The code of a request read as `Signed`, or "signed".
    std::string send_for_signed() {
        // Differs from `send` in the reader it hands over: the same answer can be good for one and
        // a failure for the other, which the table of answers below makes use of.
        const auto read = zuvo::testing::run_to_end(account_send_for_session<records::Signed>(
            *fixture.host, "GET", "/v1/auth/me", std::nullopt, std::nullopt, &records::read_signed));
        return read ? "signed" : "code:" + read.error();
    }

    zuvo::testing::AccountFixture fixture;
    // Null until SetUp has started the relay. Declared last, so it is destroyed before the host
    // that sends to it.
    std::unique_ptr<TestRelay> relay;
};

// Replies are used up in the order they were queued: the 200 answers the POST, the 204 the DELETE.
TEST_F(AccountRequestTest, SendsOnlyTheBearerTokenAndTheBodyItIsGiven) {
    relay->enqueue(ScriptedReply::with_body(200, ""));
    relay->enqueue(ScriptedReply::with_body(204, "", ""));
    // The tab is deliberate: it is allowed inside a header value and must arrive unchanged, while
    // the control characters in `RefusedRequestsSendNothing` stop a request.
    EXPECT_EQ(send("POST", R"({"a":1})", "tok\ten"), "ok");
    EXPECT_EQ(send("DELETE"), "ok");
    const auto requests = relay->requests();
    // Fatal, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/x");
    EXPECT_EQ(requests[0].body, R"({"a":1})");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer tok\ten");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_FALSE(requests[1].header("content-type"));
    EXPECT_FALSE(requests[1].header("authorization"));
    // A list of what may be sent, not of what may not: any further header the client starts to add
    // by itself, such as User-Agent or Cookie, fails here and prints its name.
    for (const auto& request : requests) {
        for (const auto& header : request.headers) {
            EXPECT_TRUE(header.name == "Host" || header.name == "Accept" || header.name == "Content-Length" ||
                        header.name == "Content-Type" || header.name == "Authorization")
                << header.name;
        }
    }
}

// Every reply is played twice, once to a caller that expects no record and once to one that
// expects `Signed`, because the right outcome depends on what was asked for.
TEST_F(AccountRequestTest, EveryAnswerBecomesARecordOrACode) {
    // "null" takes 4 bytes and the spaces fill the rest, so the body is exactly
    // `account_answer_limit` bytes long. White space after a JSON value is legal, so it still
    // reads as null.
    const std::string exactly_the_limit = "null" + std::string(account_answer_limit - 4, ' ');
    // Still valid JSON for null, so nothing but its length can make this body fail.
    const std::string one_byte_more = exactly_the_limit + " ";
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string no_record;
        std::string as_signed;
    };
    // The raw strings join into one object holding the fields that `read_signed` is expected to
    // accept, with an empty list of communities.
    const std::string signed_text =
        R"({"account":{"id":"1","email":"e","display_name":"d","nostr_pubkey":"k"},"is_operator":false,)"
        R"("communities":[]})";
    // Three rules show in the table. A 2xx answer of the wrong shape is "unreachable". Another
    // status yields the code found under error.code, letter for letter, or an empty code if there
    // is none. An answer that is too long or cut off is "unreachable" whatever its status: the 400
    // with one byte too many does not give the empty code. The chunked cases announce no length up
    // front, so there the limit has to hold while the body is being read.
    const Case cases[] = {
        {"empty 2xx", ScriptedReply::with_body(200, ""), "ok", "code:unreachable"},
        {"null", ScriptedReply::with_body(200, " null "), "ok", "code:unreachable"},
        {"an empty object", ScriptedReply::with_body(200, "{}"), "code:unreachable", "code:unreachable"},
        {"a record", ScriptedReply::with_body(201, signed_text), "code:unreachable", "signed"},
        {"a chunked record", ScriptedReply::chunked(200, signed_text, 7), "code:unreachable", "signed"},
        {"exactly the limit", ScriptedReply::with_body(200, exactly_the_limit), "ok", "code:unreachable"},
        {"one byte more", ScriptedReply::with_body(200, one_byte_more), "code:unreachable",
         "code:unreachable"},
        {"one byte more, chunked", ScriptedReply::chunked(200, one_byte_more, 4096), "code:unreachable",
         "code:unreachable"},
        {"one byte more, refused", ScriptedReply::with_body(400, one_byte_more), "code:unreachable",
         "code:unreachable"},
        {"a code", ScriptedReply::with_body(409, R"({"error":{"code":"slug_taken"}})"), "code:slug_taken",
         "code:slug_taken"},
        {"a code in other letters", ScriptedReply::with_body(401, R"({"error":{"code":"Unauthorized"}})"),
         "code:Unauthorized", "code:Unauthorized"},
        {"not JSON", ScriptedReply::with_body(500, "<html>"), "code:", "code:"},
        {"a bare error text", ScriptedReply::with_body(400, R"({"error":"slug_taken"})"), "code:", "code:"},
        {"a redirect", ScriptedReply::redirect(302, "/v1/elsewhere"), "code:", "code:"},
        {"a redirect with a code", ScriptedReply::with_body(307, R"({"error":{"code":"forbidden"}})"),
         "code:forbidden", "code:forbidden"},
        {"cut off", ScriptedReply::cut_midway(signed_text, 10), "code:unreachable", "code:unreachable"},
    };
    for (const Case& entry : cases) {
        // Queued anew for the second call, since each request uses up one reply.
        relay->enqueue(entry.reply);
        EXPECT_EQ(send(), entry.no_record) << entry.name;
        relay->enqueue(entry.reply);
        EXPECT_EQ(send_for_signed(), entry.as_signed) << entry.name;
    }
    // Nothing followed a redirect.
    for (const auto& request : relay->requests()) {
        // The 302 case names this target, so a client that followed redirects would have left a
        // request for it here.
        EXPECT_NE(request.target, "/v1/elsewhere");
    }
}

TEST_F(AccountRequestTest, RefusedRequestsSendNothing) {
    using namespace std::string_literals;
    // The `s` suffix matters for the third token: as a plain C string it would end at the zero
    // byte and become the harmless "nul".
    for (const std::string& token : {"line\nfeed"s, "car\rriage"s, "nul\0byte"s, "del\x7f"s}) {
        // The code is the one a server's 401 carries, so callers treat a token that can't be sent
        // like one that was refused.
        EXPECT_EQ(send("POST", "{}", token), "code:unauthorized") << token;
    }
    // A second fixture, so that the host pointing at the relay stays as SetUp built it. The
    // settings tried are none, a blank one and one that is not https.
    zuvo::testing::AccountFixture unconfigured;
    for (const std::optional<std::string>& setting :
         {std::optional<std::string>(), std::optional<std::string>("  "),
          std::optional<std::string>("http://h")}) {
        unconfigured.build_host(setting, std::nullopt);
        const auto sent = zuvo::testing::run_to_end(account_send(
            *unconfigured.host, "POST", "/v1/x", SecretBytes(std::string_view("{}")), std::nullopt));
        // Fatal, because `error()` may only be read when there is no value.
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error(), "unconfigured");
        EXPECT_EQ(account_error_message(sent.error()),
                  "This copy of Zuvo has no account service configured.");
    }
    // The host used with the four tokens does point at this relay, so an empty list shows that
    // each was refused before anything was sent.
    EXPECT_TRUE(relay->requests().empty());
}

// A peer that keeps the connection after one answer, then reads the next request and closes
// unanswered: that request arrives once, and fails as unreachable.
TEST_F(AccountRequestTest, ARequestIsNeverSentTwice) {
    // The first exchange leaves an open connection for the second request to reuse. A lost reused
    // connection is where HTTP clients tend to repeat a request unasked.
    relay->enqueue(ScriptedReply::with_body(200, ""));
    relay->enqueue(ScriptedReply::close_without_answer());
    EXPECT_EQ(send("POST", R"({"password":"once"})"), "ok");
    EXPECT_EQ(send("POST", R"({"password":"once"})"), "code:unreachable");
    // One request per call; a silent repeat would make it three.
    EXPECT_EQ(relay->requests().size(), 2u);
}

// A request as the signed-in account: the saved token as bearer, the body value in key order,
// and the saved session forgotten on exactly "unauthorized".
TEST_F(AccountRequestTest, SignedInRequestsCarryTheSavedTokenAndForgetItWhenRefused) {
    // One worker is enough, as the cases run one after another.
    boost::asio::thread_pool blocking(1);
    const auto send_signed_in = [&] {
        // The keys are given as b, a on purpose: `nlohmann::json` keeps object keys sorted, and
        // the body is expected below with a first.
        const auto sent = zuvo::testing::run_to_end(account_send_signed_in(
            *fixture.host, blocking.get_executor(), "POST", "/v1/x", nlohmann::json{{"b", "x"}, {"a", 1}}));
        // No "code:" prefix here, because this call fails with a finished sentence for the user
        // instead of a code.
        return sent ? std::string("ok") : sent.error();
    };
    struct Case {
        const char* name;
        // No value means that no session is saved before the request.
        std::optional<std::string> saved;
        // No value means that nothing is queued, for the cases that must fail before sending.
        std::optional<ScriptedReply> reply;
        std::string answer;
        std::string saved_after;
        std::size_t requests_sent;
    };
    // The token with a line feed never reaches the relay, yet its session is forgotten just as
    // after a real 401. "Unauthorized" with a capital letter is a different code: the session
    // stays and the general message is shown.
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, "Sign in again to continue.", "<absent>", 0},
        {"accepted", "tok", ScriptedReply::with_body(204, "", ""), "ok", "tok", 1},
        {"refused", "tok", ScriptedReply::with_body(401, R"({"error":{"code":"unauthorized"}})"),
         "Sign in again to continue.", "<absent>", 1},
        {"a token with a line feed", "line\nfeed", std::nullopt, "Sign in again to continue.", "<absent>", 0},
        {"unauthorized in other letters", "tok",
         ScriptedReply::with_body(401, R"({"error":{"code":"Unauthorized"}})"),
         "Something went wrong. Try again.", "tok", 1},
        {"rate limited", "tok", ScriptedReply::with_body(429, R"({"error":{"code":"rate_limited"}})"),
         "Too many attempts. Wait a moment and try again.", "tok", 1},
    };
    for (const Case& entry : cases) {
        (void)fixture.identity.backend->remove(zuvo::testing::AccountFixture::session_key());
        // The removal above gives each case a clean start; "accepted", for one, leaves its token
        // saved.
        if (entry.saved) {
            fixture.save_session(*entry.saved);
        }
        if (entry.reply) {
            relay->enqueue(*entry.reply);
        }
        // The relay's list grows over the whole test, so a case is judged by the difference.
        const std::size_t before = relay->requests().size();
        EXPECT_EQ(send_signed_in(), entry.answer) << entry.name;
        EXPECT_EQ(fixture.saved_session(), entry.saved_after) << entry.name;
        // Fatal, so that `back()` below is sure to be this case's request and not an earlier one.
        ASSERT_EQ(relay->requests().size() - before, entry.requests_sent) << entry.name;
        if (entry.requests_sent == 1) {
            EXPECT_EQ(relay->requests().back().header("authorization"), "Bearer tok");
            EXPECT_EQ(relay->requests().back().body, R"({"a":1,"b":"x"})");
        }
    }
}

}  // namespace
}  // namespace zuvo::app::account
