/*
 * Checks that replacing a path leaves the rest of the URL as parsed, that the resulting text
 * parses back to itself, and that failed parses give one fixed message.
 */
#include <gtest/gtest.h>

#include "core/url/url.hpp"

namespace zuvo::url {
namespace {

TEST(Url, SettingThePathnameReplacesOnlyThePath) {
    struct Case {
        const char* input;
        const char* pathname;
        const char* href;
    };
    const Case cases[] = {
        {"https://Example.COM:8443/media/a.b?q#f", "/", "https://example.com:8443/?q#f"},
        {"https://example.com/x", "a/../b c", "https://example.com/b%20c"},
        {"https://example.com/x", "/?#", "https://example.com/%3F%23"},
        {"foo://host/x", "", "foo://host"},
        {"mailto:someone", "/other", "mailto:someone"},
    };
    for (const Case& test : cases) {
        auto url = Url::parse(test.input);
        ASSERT_TRUE(url.has_value()) << test.input;
        url->set_pathname(test.pathname);
        EXPECT_EQ(url->href(), test.href) << test.input;
        // Parsing the output again shows that it is already normalised: `%3F%23` has to stay as it
        // is, neither encoded twice nor read as a query and a fragment.
        const auto again = Url::parse(url->href());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->href(), url->href());
    }
}

TEST(Url, FailureGivesTheParserText) {
    EXPECT_EQ(Url::parse("https://").error(), "Invalid URL");
    EXPECT_EQ(Url::parse("relative/path").error(), "Invalid URL");
}

}  // namespace
}  // namespace zuvo::url
