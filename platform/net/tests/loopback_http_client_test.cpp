// The loopback client's limits against the test MCP endpoint: only http to 127.0.0.1, and one
// time limit for the whole request that a silent endpoint cannot outlast.
#include <gtest/gtest.h>

#include "core/url/url.hpp"
#include "platform/net/loopback_http_client.hpp"
#include "testing/mcp_endpoint.hpp"

namespace zuvo::platform::net {
namespace {

using namespace std::chrono_literals;

TEST(LoopbackHttpClient, ServesOnlyPlainHttpToTheLoopbackAddress) {
    for (const char* refused : {"https://127.0.0.1/mcp", "http://localhost/mcp", "http://127.0.0.2/mcp"}) {
        EXPECT_EQ(LoopbackHttpClient::create(*url::Url::parse(refused)).error(), "builder error") << refused;
    }
    EXPECT_TRUE(LoopbackHttpClient::create(*url::Url::parse("http://127.1:9/mcp?q")));
}

TEST(LoopbackHttpClient, AStalledAnswerEndsAtTheTimeLimit) {
    auto endpoint = zuvo::testing::McpEndpoint::start();
    ASSERT_TRUE(endpoint);
    (*endpoint)->set_fault(zuvo::testing::McpFault::Stall);
    const auto client = LoopbackHttpClient::create(*url::Url::parse((*endpoint)->url()), 200ms);
    const auto answer = client->post({{"Content-Type", "application/json"}}, "{}");
    EXPECT_EQ(answer.error(), "error sending request for url (" + (*endpoint)->url() + ")");
    ASSERT_EQ((*endpoint)->requests().size(), 1U);
    EXPECT_EQ((*endpoint)->requests()[0].raw.find("Expect"), std::string::npos);
    EXPECT_EQ((*endpoint)->requests()[0].raw.find("chunked"), std::string::npos);
}

}  // namespace
}  // namespace zuvo::platform::net
