/*
 * Checks how JSON becomes an EventTemplate along two paths. event_template_from_value picks the
 * template's members out of a larger object and answers a refusal with the text its caller passed
 * in, while the record reader in json describes the problem itself. The two differ in what they
 * accept, so a change to one of them should be checked against both sets of cases.
 */
#include <gtest/gtest.h>

#include "app/relay/client/tags/event_template_from_value.hpp"
#include "core/crypto/event_template_record.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay {
namespace {

constexpr std::string_view caller_text = "Invalid channel lifecycle command";

TEST(EventTemplateFromValue, TakesTheTemplateOutOfASignedEvent) {
    const auto event = nlohmann::json::parse(R"({"id":"00","pubkey":"11","sig":"22","created_at":1700000000,
        "kind":9007,"tags":[["h","group"],["name","News","extra"]],"content":"hello"})");
    const auto read = event_template_from_value(event, caller_text);
    ASSERT_TRUE(read.has_value()) << read.error();
    // The id, pubkey and sig members are dropped, and the tag of three elements keeps its third.
    const crypto::EventTemplate expected{
        1700000000, 9007, {{"h", "group"}, {"name", "News", "extra"}}, "hello"};
    EXPECT_EQ(*read, expected);
}

TEST(EventTemplateFromValue, EveryFailureGivesTheCallersText) {
    // One defect per text: tags is missing, the kind 70000 is above the 16-bit maximum of 65535,
    // then wrong types and signs. The four-element array is refused here although the record
    // reader below accepts that form.
    const char* values[] = {
        R"({"created_at":1,"kind":1,"content":""})",
        R"({"created_at":1,"kind":70000,"tags":[],"content":""})",
        R"({"created_at":-1,"kind":1,"tags":[],"content":""})",
        R"({"created_at":1.5,"kind":1,"tags":[],"content":""})",
        R"({"created_at":"1","kind":1,"tags":[],"content":""})",
        R"({"created_at":1,"kind":1,"tags":[["p",1]],"content":""})",
        R"({"created_at":1,"kind":1,"tags":["p"],"content":""})",
        R"({"created_at":1,"kind":1,"tags":[],"content":null})",
        R"([1,1,[],""])",
        R"("text")",
        R"(null)",
    };
    for (const char* text : values) {
        const auto read = event_template_from_value(nlohmann::json::parse(text), caller_text);
        ASSERT_FALSE(read.has_value()) << text;
        EXPECT_EQ(read.error(), caller_text) << text;
    }
}

TEST(EventTemplateRecord, ReadsBothFormsAndRefusesUnknownKeys) {
    const crypto::EventTemplate expected{5, 1, {{"t", "x"}}, "c"};
    EXPECT_EQ(json::read_text<crypto::EventTemplate>(
                  R"({"created_at":5,"kind":1,"tags":[["t","x"]],"content":"c"})"),
              expected);
    EXPECT_EQ(json::read_text<crypto::EventTemplate>(R"([5,1,[["t","x"]],"c"])"), expected);
    // A key outside the four members is an error, so this reader cannot take a whole signed event.
    const auto unknown =
        json::read_value<crypto::EventTemplate>(nlohmann::json::parse(R"({"created_at":5,"kind":1,"tags":[],
        "content":"","id":"x"})"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_NE(unknown.error().find("unknown field `id`"), std::string::npos) << unknown.error();
    // The array form has no names, so its length is checked: three elements leave content out.
    const auto short_array = json::read_value<crypto::EventTemplate>(nlohmann::json::parse(R"([5,1,[]])"));
    ASSERT_FALSE(short_array.has_value());
    EXPECT_NE(short_array.error().find("struct EventTemplate with 4 elements"), std::string::npos)
        << short_array.error();
}

}  // namespace
}  // namespace zuvo::app::relay
