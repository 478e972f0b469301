/*
 * Pins down which texts count as a relay origin and which request routes may be joined to one. The
 * origin tests cover the normalised form, the choice between the two error texts and the length
 * limit. The route tests build on the same parser: a path and method must first match the table of
 * allowed pairs, and only then is the origin judged, with its own error texts passed through.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_request_route.hpp"

namespace zuvo::app::relay {
namespace {

// Held as named strings so that the refusal table below can point at them and the comparisons have
// the same type as the returned error.
const std::string rules_error(relay_origin_rules_error);
const std::string invalid_error(invalid_relay_origin_error);

TEST(RelayOrigin, AcceptsPlainHttpsOriginsInNormalisedForm) {
    // Scheme and host come out in lower case and the path is a single slash. Port 443 is the
    // default for https and disappears, while 8443 stays.
    const std::pair<const char*, const char*> cases[] = {
        {"https://relay.example.com", "https://relay.example.com/"},
        {"HTTPS://RELAY.EXAMPLE.COM/", "https://relay.example.com/"},
        {"https://relay.example.com:8443", "https://relay.example.com:8443/"},
        {"https://relay.example.com:443/", "https://relay.example.com/"},
        {"https://127.0.0.1:9000", "https://127.0.0.1:9000/"},
        {"https://[::1]", "https://[::1]/"},
    };
    for (const auto& [input, normalised] : cases) {
        const auto origin = parse_relay_origin(input);
        ASSERT_TRUE(origin.has_value()) << input << ": " << origin.error();
        EXPECT_EQ(origin->href(), normalised);
    }
}

TEST(RelayOrigin, RefusesWithTheTextOfTheBrokenRule) {
    // A text that parses as a URL but breaks a rule gets the rules text; one that does not parse
    // gets the invalid text. Port 70000 is above 65535, so it belongs to the second group. An
    // empty query or fragment, as in "/?" and "/#", is refused like a filled one.
    const std::pair<const char*, const std::string*> cases[] = {
        {"http://relay.example.com", &rules_error},
        {"wss://relay.example.com", &rules_error},
        {"https://user@relay.example.com", &rules_error},
        {"https://:secret@relay.example.com", &rules_error},
        {"https://relay.example.com/path", &rules_error},
        {"https://relay.example.com/?", &rules_error},
        {"https://relay.example.com/#", &rules_error},
        {"https://relay.example.com/?a=b", &rules_error},
        {"relay.example.com", &invalid_error},
        {"https://", &invalid_error},
        {"https://relay.example.com:70000", &invalid_error},
        {"", &invalid_error},
    };
    for (const auto& [input, error] : cases) {
        const auto origin = parse_relay_origin(input);
        ASSERT_FALSE(origin.has_value()) << input;
        EXPECT_EQ(origin.error(), *error) << input;
    }
}

TEST(RelayOrigin, LengthLimitAppliesOnlyToParseableTexts) {
    // The frame is 13 bytes, so a length of 2048 is made with 2035 letters. The closing slash is
    // already there, so normalising adds nothing to the length.
    const auto origin_of_length = [](std::size_t length) {
        const std::string frame = "https://.com/";
        return "https://" + std::string(length - frame.size(), 'a') + ".com/";
    };
    EXPECT_TRUE(parse_relay_origin(origin_of_length(2048)).has_value());
    EXPECT_EQ(parse_relay_origin(origin_of_length(2049)).error(), rules_error);
    // This text has 3010 bytes and is over the limit too, but "^" is forbidden in a host. Parsing
    // fails first, and that error wins over the length rule.
    EXPECT_EQ(parse_relay_origin("https://" + std::string(3000, 'a') + "^/").error(), invalid_error);
}

TEST(RelayRequestRoute, JoinsEveryAllowedPairToTheOrigin) {
    for (const RelayRoute& route : relay_routes) {
        // With or without its closing slash the origin gives the same URL, so joining must not
        // produce a double slash.
        for (const char* origin : {"https://relay.example.com", "https://relay.example.com/"}) {
            const auto url = relay_request_route(origin, route.path, route.method);
            ASSERT_TRUE(url.has_value()) << route.method << " " << route.path;
            EXPECT_EQ(url->href(), "https://relay.example.com" + std::string(route.path));
        }
    }
    EXPECT_EQ(relay_request_route("https://relay.example.com:8443", "/events", "POST")->href(),
              "https://relay.example.com:8443/events");
}

TEST(RelayRequestRoute, RefusesInOrderOfPrecedence) {
    struct Case {
        const char* origin;
        const char* path;
        const char* method;
        std::string error;
    };
    const std::string unsupported(unsupported_relay_request_error);
    // The path and method are compared as exact text: a query, a closing slash, a fragment, "%71"
    // for "q" or a lower-case method all miss the table. "not a url" shows the order: with DELETE
    // it is an unsupported request, with POST on "/events" it is an invalid origin.
    const Case cases[] = {
        {"https://relay.example.com", "/query", "GET", unsupported},
        {"https://relay.example.com", "/", "POST", unsupported},
        {"https://relay.example.com", "/api/join-policy", "POST", unsupported},
        {"https://relay.example.com", "/api/invites", "GET", unsupported},
        {"https://relay.example.com", "/query?x=1", "POST", unsupported},
        {"https://relay.example.com", "/query/", "POST", unsupported},
        {"https://relay.example.com", "/query#f", "POST", unsupported},
        {"https://relay.example.com", "/%71uery", "POST", unsupported},
        {"https://relay.example.com", "/query", "post", unsupported},
        {"not a url", "/events", "DELETE", unsupported},
        {"http://relay.example.com", "/events", "POST", rules_error},
        {"https://relay.example.com/base", "/events", "POST", rules_error},
        {"not a url", "/events", "POST", invalid_error},
    };
    for (const Case& test : cases) {
        const auto url = relay_request_route(test.origin, test.path, test.method);
        ASSERT_FALSE(url.has_value()) << test.origin << " " << test.method << " " << test.path;
        EXPECT_EQ(url.error(), test.error) << test.origin << " " << test.method << " " << test.path;
    }
}

}  // namespace
}  // namespace zuvo::app::relay
