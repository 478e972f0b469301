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

}  // namespace
}  // namespace zuvo::url
