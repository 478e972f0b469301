// The Authorization headers the client sends, judged by nostr-tools in Node, which shares no
// code with ours.
#include <gtest/gtest.h>

#include "app/relay/client/relay_authenticated_request.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::relay {
namespace {

using testing::KeySigner;
using testing::run_to_end;

using AuthorizationJudgeTest = testing::RelayClientTest;

TEST_F(AuthorizationJudgeTest, NostrToolsAcceptsTheHeadersOfGetAndPost) {
    const auto signer = std::make_shared<KeySigner>();

    struct Sent {
        std::string path;
        std::string method;
        std::optional<std::string> body;
    };
    // Covers a query string, escaped and quoted text, bytes that are not UTF-8, and an empty body.
    // The binary body passes its length of 9 because a string built from the bare literal would
    // end at the leading zero byte.
    const std::vector<Sent> requests = {
        {"/api/join-policy", "GET", std::nullopt},
        {"/api/runs?status=open&limit=5", "GET", std::nullopt},
        {"/events", "POST", std::string(R"({"kind":9,"content":"h\u00e9llo \"you\""})")},
        {"/events", "POST", std::string("\x00\xff binary", 9)},
        {"/query", "POST", std::string()},
    };
    for (const Sent& sent : requests) {
        RelayRequest request{*url::Url::parse(relay->url(sent.path)),
                             sent.method,
                             sent.body,
                             signer,
                             relay_response_limit_1_mib,
                             RelayAuthorization::Signed};
        ASSERT_TRUE(run_to_end(relay_authenticated_request(*client, std::move(request))));
    }

    std::vector<std::string> cases;
    const auto received = relay->requests();
    // Requests run one after another, so the recorded ones pair with the sent ones by index; the
    // count must match before the loop indexes both.
    ASSERT_EQ(received.size(), requests.size());
    for (std::size_t index = 0; index < received.size(); ++index) {
        nlohmann::json line = {{"authorization", *received[index].header("Authorization")},
                               {"url", relay->url(received[index].target)},
                               {"method", received[index].method}};
        // Presence decides, not length: the empty body of /query still gives the judge a body
        // member, while the GET cases give none.
        if (requests[index].body) {
            // Hex keeps the bytes exact; the raw 0xff would make dump() throw, since JSON strings
            // must be UTF-8. The bytes come from what the relay received, so the judge compares
            // the signed payload with the wire.
            line["body"] =
                text::hex_encode(std::span(reinterpret_cast<const std::uint8_t*>(received[index].body.data()),
                                           received[index].body.size()));
        }
        cases.push_back(line.dump());
    }
    for (const std::string& answer : zuvo::testing::run_node_judge("nip98.mjs", cases)) {
        EXPECT_EQ(answer, "ok");
    }
}

}  // namespace
}  // namespace zuvo::app::relay
