// Reading a relay's information document from the loopback test relay.
#include <gtest/gtest.h>

#include "app/relay/client/relay_discovery.hpp"
#include "testing/app/relay_fixture.hpp"

namespace zuvo::app::relay {
namespace {

using testing::client_for;
using testing::run_to_end;
using zuvo::testing::ScriptedReply;

// Each test queues replies on the loopback relay before it asks, because `discover` returns only
// once the exchange has ended.
class RelayDiscoveryTest : public testing::RelayClientTest {
protected:
    // Runs the discovery coroutine to its end, so a test reads a plain JSON value or error text.
    // The origin is moved in because the coroutine takes its own text.
    std::expected<nlohmann::json, std::string> discover(std::string origin) {
        return run_to_end(relay_discover_information(*client, std::move(origin)));
    }
};

// A JSON object of exactly `size` bytes.
std::string document_of_size(std::size_t size) {
    // The empty frame is 11 bytes, so a size of 1000 gives 989 letters of padding. `size` must be
    // at least 11, or the unsigned subtraction wraps round.
    const std::string frame = R"({"name":""})";
    return R"({"name":")" + std::string(size - frame.size(), 'n') + R"("})";
}

TEST_F(RelayDiscoveryTest, AsksTheRootUnsignedAndGivesAnyJsonValue) {
    relay->enqueue(ScriptedReply::with_body(200, R"( {"name":"Team","supported_nips":[11,98]} )"));
    const auto document = discover(relay->origin());
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->at("name"), "Team");
    // Nothing was requested before this point, so index 0 is the discovery request itself.
    const auto sent = relay->requests().at(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/");
    EXPECT_EQ(sent.header("Accept"), "application/nostr+json");
    EXPECT_FALSE(sent.header("Authorization"));
    EXPECT_FALSE(sent.header("Content-Type"));

    // The document does not have to be an object: an array, a null and a bare number with blanks
    // around it are handed back as parsed.
    for (const std::string body : {"[]", "null", "\t7\r\n"}) {
        relay->enqueue(ScriptedReply::with_body(200, body));
        const auto value = discover(relay->origin());
        ASSERT_TRUE(value) << value.error();
        EXPECT_EQ(*value, nlohmann::json::parse(body));
    }
}

TEST_F(RelayDiscoveryTest, FailureTexts) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* error;
    };
    // The two texts separate the stages. A status other than success or a broken transfer gives
    // "Zuvo discovery failed"; a 200 answer that is too large or is not valid JSON gives "Invalid
    // zuvo information". The 404 carries 2,000,000 bytes and still gets the first text, so its
    // status decides and not its size.
    const std::vector<Case> cases = {
        {"redirect", ScriptedReply::redirect(301, "https://127.0.0.1:1/"), "Zuvo discovery failed"},
        {"not found with a large body", ScriptedReply::with_body(404, std::string(2'000'000, 'x')),
         "Zuvo discovery failed"},
        {"cut off", ScriptedReply::cut_midway(document_of_size(1000), 100), "Zuvo discovery failed"},
        {"one byte over the limit",
         ScriptedReply::chunked(200, document_of_size(relay_information_limit + 1)),
         "Invalid zuvo information"},
        {"announced over the limit", ScriptedReply::declaring_length(relay_information_limit + 1, ""),
         "Invalid zuvo information"},
        {"an HTML page", ScriptedReply::with_body(200, "<html><body>relay</body></html>", "text/html"),
         "Invalid zuvo information"},
        {"trailing text", ScriptedReply::with_body(200, "{} x"), "Invalid zuvo information"},
        {"not UTF-8 in a string", ScriptedReply::with_body(200, "{\"name\":\"caf\xe9\"}"),
         "Invalid zuvo information"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // One reply is queued for the one request of this pass, which keeps replies and cases in
        // step.
        relay->enqueue(entry.reply);
        const auto document = discover(relay->origin());
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error(), entry.error);
    }
}

TEST_F(RelayDiscoveryTest, ExactlyTheLimitIsAccepted) {
    relay->enqueue(ScriptedReply::with_body(200, document_of_size(relay_information_limit)));
    const auto document = discover(relay->origin());
    ASSERT_TRUE(document) << document.error();
    // The name is the whole document less the 11 bytes of its JSON frame, so nothing was cut from
    // an answer that just fits.
    EXPECT_EQ(document->at("name").get<std::string>().size(), relay_information_limit - 11);
}

TEST_F(RelayDiscoveryTest, OriginRulesAndTransportFailures) {
    EXPECT_EQ(discover(relay->url("/api")).error(),
              "Relay access requires an HTTPS origin without credentials or a path");
    EXPECT_EQ(discover("relay.example").error(), "Invalid relay origin");
    // Both origins above are refused before anything is sent, which is why the relay has seen no
    // request.
    EXPECT_TRUE(relay->requests().empty());

    // The factory fails with its own text, yet the caller gets the fixed "unavailable" message and
    // not "broken".
    RelayHttpClient broken([]() -> std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> {
        return std::unexpected("broken");
    });
    EXPECT_EQ(run_to_end(relay_discover_information(broken, relay->origin())).error(),
              "Relay network client is unavailable");

    // The total time of 300 ms is far below the 5 s for connecting, so a relay that accepts and
    // stays silent ends the request by the total limit and keeps the test short.
    auto impatient =
        client_for(*relay, {.connect = std::chrono::seconds(5), .total = std::chrono::milliseconds(300)});
    relay->enqueue(ScriptedReply::never_answer());
    EXPECT_EQ(run_to_end(relay_discover_information(*impatient, relay->origin())).error(),
              "Zuvo discovery failed");
}

}  // namespace
}  // namespace zuvo::app::relay
