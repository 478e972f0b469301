/*
 * Checks how a URL is reduced to its origin, which origin counts as the application's own, and how
 * URLs match patterns with a star. The first test feeds the result of origin_of_url into
 * is_app_local_origin, so both must agree on one spelling; the second gives that check origin
 * texts directly.
 */
#include "platform/shell/app_origin.hpp"

#include <gtest/gtest.h>

namespace zuvo::platform::shell {
namespace {

TEST(AppOrigin, TellsTheApplicationsOwnPagesFromOthers) {
    struct Case {
        std::string_view url;
        std::string_view origin;
        bool local;
    };
    // Scheme and host come out in lower case and user information is dropped, so "evil@localhost"
    // still has the host localhost. A port stays in the origin, so ":8080" makes it a different,
    // non-local one.
    for (const Case& item : std::initializer_list<Case>{
             {"local://localhost/index.html", "local://localhost", true},
             {"LOCAL://LocalHost/settings?x=1#y", "local://localhost", true},
             {"http://local.localhost/huddle.html", "http://local.localhost", false},
             {"local://localhost.evil.example/", "local://localhost.evil.example", false},
             {"local://evil@localhost/", "local://localhost", true},
             {"local://localhost:8080/", "local://localhost:8080", false},
             {"https://local.localhost/", "https://local.localhost", false},
             {"https://example.com/local://localhost", "https://example.com", false},
             {"about:blank", "", false},
             {"local:/index.html", "", false},
             {"", "", false},
         }) {
        const std::string origin = origin_of_url(item.url);
        EXPECT_EQ(origin, item.origin) << item.url;
        EXPECT_EQ(is_app_local_origin(origin), item.local) << item.url;
    }
}

TEST(AppOrigin, MatchesExactlyTheOneOriginText) {
    EXPECT_TRUE(is_app_local_origin("local://localhost"));
    for (const char* origin :
         {"http://local.localhost", "local://localhost/", "LOCAL://localhost", "http://local.localhost:80",
          "https://local.localhost", "http://localhost", "", "null"}) {
        EXPECT_FALSE(is_app_local_origin(origin)) << origin;
    }
}

TEST(UrlPattern, MatchesTheOpenersScopes) {
    struct Case {
        std::string_view url;
        bool secure;
        bool plain;
    };
    for (const Case& item : std::initializer_list<Case>{
             {"https://example.com/a?b", true, false},
             {"https://", true, false},
             {"http://example.com", false, true},
             {"mailto:someone@example.com", false, false},
             {"tel:+100", false, false},
             {"file:///etc/passwd", false, false},
             {"HTTPS://example.com", false, false},
             {" https://example.com", false, false},
         }) {
        EXPECT_EQ(url_matches_pattern(item.url, "https://*"), item.secure) << item.url;
        EXPECT_EQ(url_matches_pattern(item.url, "http://*"), item.plain) << item.url;
    }
    // A star standing for nothing fails here: after "a" the text goes on with "bcb", not "bcd". It
    // has to grow to "bc" before the final "bcd" fits.
    EXPECT_TRUE(url_matches_pattern("abcbcd", "a*bcd"));
    EXPECT_FALSE(url_matches_pattern("abcbce", "a*bcd"));
    EXPECT_TRUE(url_matches_pattern("", "*"));
}

}  // namespace
}  // namespace zuvo::platform::shell
