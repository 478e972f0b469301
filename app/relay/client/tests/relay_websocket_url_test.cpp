/*
 * Checks that a community's address becomes a wss address with the same host and port, and that an
 * address which is no valid origin fails with the origin parser's own texts.
 */
#include "app/relay/client/relay_websocket_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvo::app::relay {
namespace {

TEST(RelayWebsocketUrl, TheOriginsHostUnderWssWithoutATrailingSlash) {
    struct Case {
        std::string community;
        std::expected<std::string, std::string> url;
    };
    const std::string origin_rules = "Relay access requires an HTTPS origin without credentials or a path";
    // The default port 443 is dropped and others are kept. A wss input is refused although the
    // result is wss, because the input must be an https origin.
    const std::vector<Case> cases = {
        {"https://zuvo.example", "wss://zuvo.example"},
        {"https://zuvo.example/", "wss://zuvo.example"},
        {"https://Zuvo.Example:443/", "wss://zuvo.example"},
        {"https://zuvo.example:8443", "wss://zuvo.example:8443"},
        {"https://127.0.0.1:4000/", "wss://127.0.0.1:4000"},
        {"http://zuvo.example", std::unexpected(origin_rules)},
        {"wss://zuvo.example", std::unexpected(origin_rules)},
        {"https://zuvo.example/relay", std::unexpected(origin_rules)},
        {"not a url", std::unexpected("Invalid relay origin")},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(relay_websocket_url(entry.community), entry.url) << entry.community;
    }
}

}  // namespace
}  // namespace zuvo::app::relay
