/*
 * Pins form encoding and decoding by exact results: single values and pair lists on the way out,
 * pair lists on the way in, and one list sent through both.
 */
#include "core/url/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace zuvo::url {
namespace {

TEST(FormUrlencoded, WritesValuesAsTheSerializerDoes) {
    EXPECT_EQ(form_urlencode("a b"), "a+b");
    EXPECT_EQ(form_urlencode("Az09*-._"), "Az09*-._");
    EXPECT_EQ(form_urlencode("~!'()+&=%/"), "%7E%21%27%28%29%2B%26%3D%25%2F");
    EXPECT_EQ(form_urlencode("é\n"), "%C3%A9%0A");
    EXPECT_EQ(form_urlencode(""), "");
    EXPECT_EQ(form_urlencode_pairs({{"status", "pending"}, {"community", "a b&c"}}),
              "status=pending&community=a+b%26c");
    EXPECT_EQ(form_urlencode_pairs({}), "");
}

TEST(FormUrlencoded, ReadsPairsAsTheParserDoes) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Empty pieces between '&' give no pair, a name without '=' gets an empty value, and only the
    // first '=' splits, so "b==c" reads as "b" with "=c". Repeated names stay separate and in
    // order.
    const struct {
        std::string_view text;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"a=1&b=x+y%26z", {{"a", "1"}, {"b", "x y&z"}}},
        {"&&a&=v&b==c", {{"a", ""}, {"", "v"}, {"b", "=c"}}},
        {"k=1&k=2", {{"k", "1"}, {"k", "2"}}},
        {"%41%4=%zz%", {{"A%4", "%zz%"}}},
        {"e=%C3%A9%2B+", {{"e", "\xC3\xA9+ "}}},
    };
    for (const auto& [text, pairs] : cases) {
        EXPECT_EQ(form_urldecode_pairs(text), pairs) << text;
    }
    // Colons, slashes, a space and a non-ASCII letter make the round trip depend on both escapes
    // and '+'.
    const Pairs written = {{"redirect_uri", "http://127.0.0.1:5"}, {"scope", "openid email é"}};
    EXPECT_EQ(form_urldecode_pairs(form_urlencode_pairs(FormPairs(written.begin(), written.end()))), written);
}

}  // namespace
}  // namespace zuvo::url
