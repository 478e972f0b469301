// Authorised requests against the loopback test relay: what goes on the wire, what comes back,
// and every way the request can fail.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_clock.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"
#include "testing/app/relay_fixture.hpp"

namespace zuvo::app::relay {
namespace {

using testing::client_for;
using testing::ClientLimits;
using testing::decode_authorization;
using testing::KeySigner;
using testing::run_to_end;
using zuvo::testing::RecordedRequest;
using zuvo::testing::ScriptedReply;

using namespace std::chrono_literals;

// Builds requests for the fixture's loopback relay and runs them to their end. GoogleTest makes a
// new object for each test, so the signer's counters start afresh, and a test can read them to see
// whether signing was reached.
class RelayRequestTest : public testing::RelayClientTest {
protected:
    // The path is resolved against the running relay, so this has to be called while the relay
    // exists. An absent body and an empty one are different requests.
    RelayRequest request(std::string path, std::string method, std::optional<std::string> body = std::nullopt,
                         RelayAuthorization authorize = RelayAuthorization::Signed) {
        return RelayRequest{*url::Url::parse(relay->url(path)), std::move(method), std::move(body), signer,
                            relay_response_limit_16_mib,        authorize};
    }

    std::expected<RelayResponse, std::string> send(RelayRequest request) {
        return run_to_end(relay_authenticated_request(*client, std::move(request)));
    }

    // For tests that need a client with its own clock, factory or limits; the request still goes
    // to the fixture's relay.
    std::expected<RelayResponse, std::string> send(RelayHttpClient& other, RelayRequest request) {
        return run_to_end(relay_authenticated_request(other, std::move(request)));
    }

    std::shared_ptr<KeySigner> signer = std::make_shared<KeySigner>();
};

// Lower-cases the names because HTTP header names are case-insensitive. A set drops order and
// repeats, so comparisons cover which headers were sent, not how often.
std::set<std::string> header_names(const RecordedRequest& request) {
    std::set<std::string> names;
    for (const auto& header : request.headers) {
        std::string name = header.name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        names.insert(name);
    }
    return names;
}

// Computes the expected payload tag straight from the body, apart from the request code under
// test.
std::string sha256_hex(std::string_view bytes) {
    return text::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

TEST_F(RelayRequestTest, SignedPostCarriesExactlyItsHeadersAndAVerifiableEvent) {
    const std::string body = R"({"kind":1,"content":"hello"})";
    // Queued before sending, because send() returns only when the exchange is over.
    relay->enqueue(ScriptedReply::with_body(200, R"({"ok":true})"));
    const auto response = send(request("/events", "POST", body));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"ok":true})");

    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    // Refers into the local copy of the recorded requests, which must live as long as this
    // reference.
    const RecordedRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/events");
    EXPECT_EQ(sent.body, body);
    // Equality with the full set means that a header added by the transfer library, such as a user
    // agent, fails the test too.
    EXPECT_EQ(header_names(sent),
              (std::set<std::string>{"host", "authorization", "content-type", "content-length", "accept"}));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Accept"), "*/*");
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(body.size()));

    // Sorted members, compact form: the header is exactly the base64 of what our writer makes.
    const std::string authorization = *sent.header("Authorization");
    const nlohmann::json event = decode_authorization(authorization);
    // Skips the six characters of the scheme and its space, "Nostr ", to reach the base64 text.
    const auto decoded = text::base64_decode(std::string_view(authorization).substr(6));
    EXPECT_TRUE(std::string(decoded->begin(), decoded->end()).starts_with(R"({"content":"","created_at":)"));
    EXPECT_EQ(event.at("kind"), 27235);
    EXPECT_EQ(event.at("content"), "");
    const auto tags = event.at("tags").get<std::vector<crypto::Tag>>();
    // The tag order is fixed: u, method, payload, nonce. Without a body the payload is left out
    // and the nonce moves from index 3 to index 2.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0], (crypto::Tag{"u", relay->url("/events")}));
    EXPECT_EQ(tags[1], (crypto::Tag{"method", "POST"}));
    EXPECT_EQ(tags[2], (crypto::Tag{"payload", sha256_hex(body)}));
    EXPECT_EQ(tags[3][0], "nonce");
    // The nonce has the text form of a UUID, 36 characters in groups of 8-4-4-4-12. Index 14
    // follows two groups and two hyphens (8+1+4+1) and holds the version digit, 4 for a random
    // UUID.
    EXPECT_EQ(tags[3][1].size(), 36u);
    EXPECT_EQ(tags[3][1][14], '4');
    EXPECT_TRUE(crypto::verify_signed_event(json::read_value<crypto::SignedEvent>(event).value()));
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // The clock is read after the reply, so the event cannot be newer than now. The next check
    // allows five seconds of age: created at 100 passes when now is 105 and fails at 106.
    EXPECT_LE(event.at("created_at").get<std::uint64_t>(), now);
    EXPECT_GE(event.at("created_at").get<std::uint64_t>() + 5, now);
}

TEST_F(RelayRequestTest, SignedGetHasNoPayloadTagNoBodyAndStillAJsonContentType) {
    const auto response = send(request("/api/runs?limit=20&cursor=a%20b", "GET"));
    ASSERT_TRUE(response) << response.error();
    const RecordedRequest sent = relay->requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/api/runs?limit=20&cursor=a%20b");
    EXPECT_EQ(sent.body, "");
    // There is no content-length here, since no body was given, but the content type stays.
    EXPECT_EQ(header_names(sent), (std::set<std::string>{"host", "authorization", "content-type", "accept"}));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const auto tags =
        decode_authorization(*sent.header("Authorization")).at("tags").get<std::vector<crypto::Tag>>();
    ASSERT_EQ(tags.size(), 3u);
    // The signed address includes the query, with %20 left as written; decoding it would make the
    // tag differ from the request target.
    EXPECT_EQ(tags[0], (crypto::Tag{"u", relay->url("/api/runs?limit=20&cursor=a%20b")}));
    EXPECT_EQ(tags[1], (crypto::Tag{"method", "GET"}));
    EXPECT_EQ(tags[2][0], "nonce");
}

TEST_F(RelayRequestTest, EmptyBodyIsStillABody) {
    // An engaged optional holding an empty string, unlike the std::nullopt of a GET.
    ASSERT_TRUE(send(request("/events", "POST", std::string())));
    const RecordedRequest sent = relay->requests().at(0);
    EXPECT_EQ(sent.header("Content-Length"), "0");
    const auto tags =
        decode_authorization(*sent.header("Authorization")).at("tags").get<std::vector<crypto::Tag>>();
    ASSERT_EQ(tags.size(), 4u);
    // This is the SHA-256 of zero bytes, so an empty body is hashed like one with content.
    EXPECT_EQ(tags[2],
              (crypto::Tag{"payload", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
}

TEST_F(RelayRequestTest, UnsignedRequestDropsTheBodyAndAsksForTheInformationDocument) {
    // Only the authorisation mode differs from a signed request: a signer and a body are supplied,
    // and neither is used. The method is still sent as given.
    ASSERT_TRUE(send(request("/", "POST", std::string("ignored"), RelayAuthorization::Unsigned)));
    const RecordedRequest sent = relay->requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(header_names(sent), (std::set<std::string>{"host", "accept"}));
    EXPECT_EQ(sent.header("Accept"), "application/nostr+json");
    EXPECT_EQ(signer->signatures_requested, 0);
}

TEST_F(RelayRequestTest, RequestsReuseOneConnectionAndNeverRepeatANonce) {
    // The first two requests are identical in path, method and body and may fall in the same
    // second, so the nonce is what keeps their event ids, and with them the signatures, apart.
    ASSERT_TRUE(send(request("/events", "POST", std::string("{}"))));
    ASSERT_TRUE(send(request("/events", "POST", std::string("{}"))));
    ASSERT_TRUE(send(request("/query", "POST", std::string("{}"))));
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 3u);
    // Three requests over one connection show that the client keeps it open between calls.
    EXPECT_EQ(relay->connections_accepted(), 1u);
    const nlohmann::json first = decode_authorization(*requests[0].header("Authorization"));
    const nlohmann::json second = decode_authorization(*requests[1].header("Authorization"));
    EXPECT_NE(first.at("tags").at(3).at(1), second.at("tags").at(3).at(1));
    EXPECT_NE(first.at("id"), second.at("id"));
    EXPECT_NE(first.at("sig"), second.at("sig"));
}

TEST_F(RelayRequestTest, EveryStatusIsAnAnswerAndRedirectsAreNotFollowed) {
    for (const std::uint16_t status : {204, 302, 404, 429, 500}) {
        SCOPED_TRACE(status);
        // A 204 response has no body in HTTP, so its scripted reply is empty.
        ScriptedReply reply = ScriptedReply::with_body(status, status == 204 ? "" : "refused");
        if (status == 302) {
            reply = ScriptedReply::redirect(302, relay->url("/elsewhere"));
        }
        relay->enqueue(reply);
        const auto response = send(request("/events", "POST", std::string("{}")));
        ASSERT_TRUE(response) << response.error();
        // A status such as 500 arrives as a value; the error side is for requests that got no
        // complete answer, so callers must look at the status themselves.
        EXPECT_EQ(response->status, status);
    }
    for (const RecordedRequest& sent : relay->requests()) {
        EXPECT_EQ(sent.target, "/events");
    }
    // One request per status: the 302 led to no second request, and neither 429 nor 500 was
    // retried.
    EXPECT_EQ(relay->requests().size(), 5u);
}

TEST_F(RelayRequestTest, InvalidMethodsFailBeforeAnythingIsSignedOrSent) {
    // A method must be a non-empty HTTP token. These break that by being empty, by a space, by a
    // line break that would start another header, by the delimiters ( ) and /, and by bytes
    // outside ASCII.
    for (const std::string method : {"", "GE T", "GET\r\nX-Injected: 1", "(GET)", "G\xc3\xa9T", "POST/"}) {
        SCOPED_TRACE(method);
        const auto response = send(request("/events", method, std::string("{}")));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), "Invalid relay method");
    }
    EXPECT_EQ(signer->signatures_requested, 0);
    EXPECT_TRUE(relay->requests().empty());
    // Any token is a method, not only the usual ones.
    ASSERT_TRUE(send(request("/events", "PATCH", std::string("{}"))));
    // Index 0 also confirms that none of the refused methods reached the relay.
    EXPECT_EQ(relay->requests().at(0).method, "PATCH");
}

TEST_F(RelayRequestTest, SigningAndClockFailuresEndTheRequestWithTheirOwnText) {
    RelayRequest refused = request("/events", "POST", std::string("{}"));
    // Replaces the signer in this request alone; the fixture's signer stays in use for the
    // requests below, so its counter must still be zero at the end.
    refused.identity = std::make_shared<KeySigner>("Identity operation could not complete");
    const auto signing = send(std::move(refused));
    ASSERT_FALSE(signing);
    EXPECT_EQ(signing.error(), "Identity operation could not complete");

    // Borrows the fixture's working HTTP client and replaces the clock with one that reads a
    // second before the epoch, so the clock is the one thing that can fail.
    RelayHttpClient before_epoch([this] { return client->client(); },
                                 [] { return std::chrono::system_clock::time_point(-1s); });
    const auto clock = send(before_epoch, request("/events", "POST", std::string("{}")));
    ASSERT_FALSE(clock);
    EXPECT_EQ(clock.error(), "System clock is unavailable");
    // The clock is read before signing, as its value goes into the signed event; a clock failure
    // therefore leaves the signer untouched.
    EXPECT_EQ(signer->signatures_requested, 0);

    // An unsigned request never reads the clock.
    EXPECT_TRUE(send(before_epoch, request("/", "GET", std::nullopt, RelayAuthorization::Unsigned)));
    // The one request is the unsigned one; the signing and clock failures sent nothing.
    EXPECT_EQ(relay->requests().size(), 1u);
}

TEST_F(RelayRequestTest, AFailedClientCreationIsKeptForTheWholeProcess) {
    int attempts = 0;
    // The factory runs on first use, not in the constructor, and its result is kept even when it
    // is a failure. Three sends therefore make one attempt, and a RelayHttpClient whose creation
    // failed does not recover.
    RelayHttpClient broken(
        [&attempts]() -> std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> {
            ++attempts;
            return std::unexpected("no transfer handle");
        });
    for (int round = 0; round < 3; ++round) {
        const auto response = send(broken, request("/events", "POST", std::string("{}")));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), "Relay network client is unavailable");
    }
    EXPECT_EQ(attempts, 1);
    // The cause stays available here, while senders get the general text.
    EXPECT_EQ(broken.creation_failure(), "no transfer handle");
    // The client is obtained before signing, so a missing one costs no signature.
    EXPECT_EQ(signer->signatures_requested, 0);

    platform::net::HttpClientOptions options;
    // The text is checked when the client is created, so a bad certificate is reported there and
    // not at the first connection.
    options.additional_certificate_authority_pem = "not a certificate";
    EXPECT_EQ(platform::net::HttpClient::create(options).error(),
              "The additional certificate authority is not a PEM certificate");
}

TEST_F(RelayRequestTest, ConcurrentFirstUsersShareTheOneCreation) {
    // Atomic because a faulty client could run the factory on several threads at once, and the
    // count must still be right.
    std::atomic<int> creations = 0;
    RelayHttpClient shared([&creations, this] {
        ++creations;
        // Holds the first creation open so that the other threads arrive while it is still
        // running.
        std::this_thread::sleep_for(50ms);
        return client->client();
    });
    std::vector<std::future<std::shared_ptr<platform::net::HttpClient>>> users;
    for (int index = 0; index < 8; ++index) {
        // std::launch::async forces a thread for each user; deferred calls would run one by one
        // inside get() and there would be no contention.
        users.push_back(std::async(std::launch::async, [&shared] { return *shared.client(); }));
    }
    const auto first = users.front().get();
    for (std::size_t index = 1; index < users.size(); ++index) {
        // Compares pointers: every user holds the same client object, not an equal one.
        EXPECT_EQ(users[index].get(), first);
    }
    EXPECT_EQ(creations, 1);
}

TEST_F(RelayRequestTest, TransportFailuresCannotBeConfirmed) {
    // A peer whose certificate authority the client does not trust.
    RelayHttpClient untrusted([] { return platform::net::HttpClient::create({}); });
    // The TLS handshake fails, and the caller gets the same text as for a refused connection.
    EXPECT_EQ(send(untrusted, request("/events", "POST", std::string("{}"))).error(),
              "Relay request could not be confirmed");

    // Nobody listens on the port any more.
    RelayRequest closed = request("/events", "POST", std::string("{}"));
    // The request is built before the relay goes, because request() asks the relay for its
    // address.
    relay.reset();
    EXPECT_EQ(send(std::move(closed)).error(), "Relay request could not be confirmed");
}

TEST_F(RelayRequestTest, TimeLimitsEndTheRequest) {
    // No answer head within the whole-request limit.
    auto short_total = client_for(*relay, ClientLimits{.connect = 10s, .total = 300ms});
    relay->enqueue(ScriptedReply::never_answer());
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(send(*short_total, request("/events", "POST", std::string("{}"))).error(),
              "Relay request could not be confirmed");
    // The bound lies below the 10 s connect limit, so passing shows that the 300 ms total limit
    // ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // The head arrived but the body stalls: the whole-request limit ends the body too. The limit
    // leaves room for the head to arrive on a loaded machine.
    auto body_total = client_for(*relay, ClientLimits{.connect = 10s, .total = 2s});
    relay->enqueue(ScriptedReply::stall_after_head(std::string(100, 'x'), 10));
    // The text changes once the head has arrived: a later failure is an interrupted response, not
    // an unconfirmed request.
    EXPECT_EQ(send(*body_total, request("/events", "POST", std::string("{}"))).error(),
              "Relay response was interrupted");

    // The TLS handshake never completes: the connect limit ends it long before the total.
    auto short_connect = client_for(*relay, ClientLimits{.connect = 200ms, .total = 20s});
    // Handshakes stay stalled from here on, so this case comes last. The client is new and has no
    // open connection that would let it skip the handshake.
    relay->stall_handshakes(true);
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(send(*short_connect, request("/events", "POST", std::string("{}"))).error(),
              "Relay request could not be confirmed");
    // Five seconds is well under the 20 s total, so it was the connect limit that fired.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace zuvo::app::relay
