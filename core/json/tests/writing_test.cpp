#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/json/event_template_value.hpp"
#include "core/json/json.hpp"
#include "core/json/tests/record_fixtures.hpp"
#include "core/json/text_bound.hpp"
#include "core/json/writer.hpp"

namespace {

namespace json = zuvo::json;
using namespace zuvo::json::fixtures;

struct Account {
    std::string email;
    std::uint64_t connected_at = 0;
    bool broken = false;
    std::optional<std::string> sealed;
    std::optional<std::string> error;
    bool deleting = false;
    std::vector<std::string> warnings;
    std::map<std::string, std::string> headers;
    float level = 0;

    static constexpr auto json_description = json::record(
        "Account", json::field("email", &Account::email), json::field("connectedAt", &Account::connected_at),
        json::field("broken", &Account::broken),
        json::field("sealed", &Account::sealed).omitted_when_absent(), json::field("error", &Account::error),
        json::field("deleting", &Account::deleting).omitted_when_false(),
        json::field("warnings", &Account::warnings).omitted_when_empty(),
        json::field("headers", &Account::headers), json::field("level", &Account::level));
};

TEST(WritingTest, RecordsKeepDeclaredOrderAndOmissionRules) {
    Account account;
    account.email = "a@b";
    account.connected_at = 7;
    account.level = 0.5f;
    EXPECT_EQ(json::write(account),
              R"({"email":"a@b","connectedAt":7,"broken":false,"error":null,"headers":{},"level":0.5})");
    account.sealed.emplace("s");
    account.deleting = true;
    account.warnings = {"w"};
    account.headers = {{"server-timing", "3"}, {"content-type", "x"}, {"retry-after", "1"}};
    account.level = 1;
    EXPECT_EQ(
        json::write(account),
        R"({"email":"a@b","connectedAt":7,"broken":false,"sealed":"s","error":null,"deleting":true,)"
        R"("warnings":["w"],"headers":{"content-type":"x","retry-after":"1","server-timing":"3"},"level":1.0})");
    const auto read_back = json::read_text<Account>(json::write(account));
    ASSERT_TRUE(read_back) << read_back.error();
    EXPECT_EQ(read_back->headers, account.headers);
}

TEST(WritingTest, TaggedRecordsPutTheTagFirst) {
    EXPECT_EQ(json::write(ArchiveRequest{Clear{"v"}}), R"({"action":"clear","viewer":"v"})");
    EXPECT_EQ(json::write(ArchiveRequest{Settings{}}), R"({"action":"settings"})");
    EXPECT_EQ(json::write(FeedbackStatus::Archived), R"("archived")");
    EXPECT_EQ(json::write(MailProof{CodeProof{"e", "c"}}), R"({"email":"e","code":"c"})");
}

TEST(WritingTest, StringsEscapeOnlyWhatMustBeEscaped) {
    EXPECT_EQ(json::dump(std::string("q\" b\\ /\b\t\n\f\r\x01\x1f\x7f é 😀")),
              "\"q\\\" b\\\\ /\\b\\t\\n\\f\\r\\u0001\\u001f\x7f é 😀\"");
}

TEST(WritingTest, NumbersUseTheShortestForm) {
    struct NumberCase {
        nlohmann::json value;
        std::string text;
    };
    const NumberCase cases[] = {
        {2.0, "2.0"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {1.5e-7, "1.5e-7"},
        {0.0001, "0.0001"},
        {1e16, "1e16"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e21, "1e21"},
        {5.6000000000000005, "5.6000000000000005"},
        {std::numeric_limits<double>::infinity(), "null"},
        {18446744073709551615ull, "18446744073709551615"},
        {std::int64_t{-9223372036854775807 - 1}, "-9223372036854775808"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(json::dump(each.value), each.text);
    }
}

TEST(WritingTest, EventTemplateValue) {
    const zuvo::crypto::EventTemplate event_template{
        .created_at = 1700000000, .kind = 30078, .tags = {{"d", "x"}, {}}, .content = "c"};
    EXPECT_EQ(json::dump(json::event_template_to_value(event_template)),
              R"({"content":"c","created_at":1700000000,"kind":30078,"tags":[["d","x"],[]]})");
}

TEST(WritingTest, ObjectValuesAreWrittenInByteOrderOfTheirKeys) {
    const auto value = json::parse(R"({"status":null,"authLost":false,"Z":1,"bodyEmpty":true,"a":[{}]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(json::dump(*value), R"({"Z":1,"a":[{}],"authLost":false,"bodyEmpty":true,"status":null})");
}

TEST(WritingTest, PrettyLayoutIndentsByTwoSpacesAndKeepsEmptyContainersShort) {
    Account account;
    account.email = "a/é";
    account.warnings = {"w", "x"};
    EXPECT_EQ(json::write(account, json::Layout::Pretty),
              "{\n"
              "  \"email\": \"a/é\",\n"
              "  \"connectedAt\": 0,\n"
              "  \"broken\": false,\n"
              "  \"error\": null,\n"
              "  \"warnings\": [\n"
              "    \"w\",\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"headers\": {},\n"
              "  \"level\": 0.0\n"
              "}");
    EXPECT_EQ(json::write(std::vector<Account>{}, json::Layout::Pretty), "[]");
    EXPECT_EQ(json::write(ArchiveRequest{Clear{"v"}}, json::Layout::Pretty),
              "{\n  \"action\": \"clear\",\n  \"viewer\": \"v\"\n}");
    const auto value = json::parse(R"({"b":[[],{"c":1}],"a":{}})");
    ASSERT_TRUE(value);
    EXPECT_EQ(json::dump(*value, json::Layout::Pretty),
              "{\n  \"a\": {},\n  \"b\": [\n    [],\n    {\n      \"c\": 1\n    }\n  ]\n}");
}

}  // namespace

namespace {

TEST(WritingTest, TheTextBoundCoversEveryCompactText) {
    const nlohmann::json values[] = {
        nullptr,
        true,
        -1.7976931348623157e308,
        std::numeric_limits<std::int64_t>::min(),
        std::string("\x01\x1f\"\\\n", 5),
        "é\u2028",
        nlohmann::json::object(),
        nlohmann::json::array(),
        {{"password", std::string(5000, '\x02')},
         {"email", "e"},
         {"nested", {1, "two", {{"\x7f", nullptr}}}}},
    };
    for (const nlohmann::json& value : values) {
        EXPECT_GE(json::compact_text_bound(value), json::dump(value).size()) << json::dump(value);
    }
}

TEST(JsonWriting, CompactSizeIsTheLengthOfTheCompactText) {
    const std::vector<nlohmann::json> values = {
        nullptr,
        false,
        0.1,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<std::uint64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        std::string("plain words then \"quoted\" and \x01 a control\tthen more plain words"),
        std::string(4096, 'x') + "\x1f" + std::string(4095, 'y') + "\\",
        "é ",
        nlohmann::json::object(),
        nlohmann::json::array(),
        nlohmann::json::binary({0, 9, 10, 255}),
        {{"a\nkey", {1, "two", {{"\x7f", nullptr}}}}, {"b", nlohmann::json::array()}},
    };
    for (const nlohmann::json& value : values) {
        EXPECT_EQ(json::compact_size(value), json::dump(value).size()) << json::dump(value);
    }
}

TEST(JsonWriting, AUtf8StringIsWrittenAsAnyStringAndOtherTextNotAtAll) {
    const std::string long_plain(100, 'p');
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {long_plain, true},
        {long_plain + "\"\n" + long_plain + "\x01", true},
        {long_plain + "é€😀" + long_plain, true},
        {long_plain + "\xff" + long_plain, false},
        {"\xc3", false},
        {long_plain + "\xed\xa0\x80", false},
    };
    for (const auto& [text, utf8] : cases) {
        std::string written = "[";
        EXPECT_EQ(json::Writer(written).write_utf8_string(text), utf8) << text;
        std::string expected = "[";
        if (utf8) {
            json::Writer(expected).write_string(text);
        }
        EXPECT_EQ(written, expected);
    }
}

TEST(JsonWriting, CompactArrayFitsCountsTheArrayItWouldWrite) {
    const std::vector<nlohmann::json> values = {"a\n\u00e9", 12, nlohmann::json::object(), {1, 2}};
    const std::size_t written = json::dump(nlohmann::json(values)).size();
    EXPECT_TRUE(json::compact_array_fits(values, written));
    EXPECT_FALSE(json::compact_array_fits(values, written - 1));
    EXPECT_TRUE(json::compact_array_fits({}, 2));
    EXPECT_FALSE(json::compact_array_fits({}, 1));
}

}  // namespace
