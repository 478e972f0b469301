/*
 * Checks that refused URLs report their particular reason through Url::parse_reporting, while
 * Url::parse gives one common error for them all.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/url/url.hpp"

namespace zuvo::url {
namespace {

TEST(UrlFailure, EachRefusalNamesItsKind) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"127.0.0.1:8080/mcp", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"http://127.0.0.1:70000/", "invalid port number"},
        {"http://127.0.0.1:8x/", "invalid port number"},
        {"http:///", "empty host"},
        {"http://user@/", "empty host"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3]/", "invalid IPv6 address"},
        {"http://127.0.0.256/", "invalid IPv4 address"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://a<b/", "invalid domain character"},
        {"foo://a b/", "invalid domain character"},
        {"http://a\xEF\xBF\xBD/", "invalid international domain name"},
    };
    for (const auto& [input, text] : cases) {
        SCOPED_TRACE(input);
        const auto parsed = Url::parse_reporting(input);
        // Must be fatal, because error() may not be called on a result that holds a value.
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(url_failure_text(parsed.error()), text);
        EXPECT_EQ(Url::parse(input).error(), invalid_url_error);
    }
}

}  // namespace
}  // namespace zuvo::url
