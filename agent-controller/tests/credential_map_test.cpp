/*
 * Checks that decode_credential_map turns one JSON object of string members into a map of secret
 * buffers, and that input of another shape gets one fixed error text that does not say what was
 * wrong.
 */
#include "agent-controller/records/credential_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuvo::agent_controller::records {
namespace credential_map_test {

TEST(CredentialMap, ReadsStringMembersIntoSecretBuffers) {
    const auto map = decode_credential_map(
        " \r\n{\"agent:aa\" : \"0a1b\",\t\"other\":\"\\u00e9\\ud83d\\ude00\\n\\\"\\/\",\"empty\":\"\"}\n ");
    ASSERT_TRUE(map.has_value()) << map.error();
    ASSERT_EQ(map->size(), 3u);
    EXPECT_EQ(map->at("agent:aa").view(), "0a1b");
    EXPECT_EQ(map->at("other").view(), "\xC3\xA9\xF0\x9F\x98\x80\n\"/");
    EXPECT_TRUE(map->at("empty").empty());
    EXPECT_TRUE(decode_credential_map("{}")->empty());
}

TEST(CredentialMap, RefusesAnythingButOneObjectOfStrings) {
    // A repeated name is refused rather than letting one value win, a form feed does not count as
    // JSON white space, and half a surrogate pair is an error.
    for (const std::string& text :
         {std::string(R"({"a":"1","a":"2"})"), std::string(R"({"a":1})"), std::string(R"({"a":null})"),
          std::string(R"({"a":"1",})"), std::string(R"({"a":"1"} x)"), std::string(R"({"a":"1"}{})"),
          std::string("[]"), std::string(""), std::string("\f{}"), std::string("{\"a\":\"\x01\"}"),
          std::string("{\"a\":\"\xC3\"}"), std::string(R"({"a":"\ud83d"})"), std::string(R"({"a":"\ude00"})"),
          std::string(R"({"a":"\x"})"), std::string(R"({"a":"\u12"})"), std::string(R"({"a" "1"})"),
          std::string(R"({"a":"1")"), std::string(R"({a:"1"})")}) {
        EXPECT_EQ(decode_credential_map(text),
                  std::unexpected(std::string("Selected secure-storage credential is malformed")))
            << text;
    }
}

}  // namespace credential_map_test
}  // namespace zuvo::agent_controller::records
