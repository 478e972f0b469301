/*
 * Pins down what the JSON parser accepts, how values are written back, and the text and position
 * of each refusal. Most cases run through one helper that turns a parse into a single string,
 * either the dumped value or the error, so a table of text pairs can hold both outcomes. The later
 * tests cover the nesting limit of 127 open containers, for values that are kept and for values
 * skipped by the text reader, and the strict variant that refuses repeated keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.hpp"
#include "core/json/strict_memory.hpp"
#include "core/json/text_reader.hpp"
#include "core/json/writer.hpp"

namespace {

namespace json = zuvo::json;

struct ParseCase {
    std::string text;
    // The value written back, or the failure text.
    std::string expected;
};

// Success and failure share one string, so a case that should fail but parses shows the value it
// gave in the test output.
std::string outcome(std::string_view text) {
    const auto value = json::parse(text);
    return value ? json::dump(*value) : value.error();
}

TEST(ParseTest, AcceptsJsonAndKeepsTheThreeNumberKinds) {
    // Integers stay integers from -2^63 up to 2^64 - 1; one step past either end turns into
    // floating point. `2.0` keeps its `.0`, and a number too small to represent becomes 0.0.
    // Objects come back in key order with the last value of a repeated key, so `b` is 2.
    const ParseCase cases[] = {
        {" \t\r\n[1, -2, 1.5, 2.0, 1e3, -0, 0]\n", "[1,-2,1.5,2.0,1000.0,-0.0,0]"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e18"},
        {"1e-400", "0.0"},
        {"123456789012345678901234567890e-400", "0.0"},
        {R"({"b":1,"a":{"d":[],"c":{}},"b":2})", R"({"a":{"c":{},"d":[]},"b":2})"},
        {R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")", "\"é😀/\\b\\f\\n\\r\\t\\\"\\\\\""},
        {"\"\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9\"", "\"😀€é\""},
        {"true", "true"},
        {"null", "null"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(outcome(each.text), each.expected) << each.text;
    }
    // Only floating point can hold the sign of a zero, so `-0` must not become the integer 0.
    const auto negative_zero = json::parse("-0");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(negative_zero->is_number_float());
    EXPECT_TRUE(json::parse("18446744073709551615")->is_number_unsigned());
    EXPECT_TRUE(json::parse("-1")->is_number_integer());
}

TEST(ParseTest, RefusesWithPositions) {
    const ParseCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[1,\n2,]", "trailing comma at line 2 column 3"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:1}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\x1f\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud83d\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud83d\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud83d\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud83d", "EOF while parsing a string at line 1 column 7"},
        {"\"\\ude00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        {"\xC3\xA9", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"[-01]", "invalid number at line 1 column 4"},
        {"{\"a\":00}", "invalid number at line 1 column 7"},
        {"0.5", "0.5"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nul1", "expected ident at line 1 column 4"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"\f1", "expected value at line 1 column 1"},
        {"\xC2\xA0"
         "1",
         "expected value at line 1 column 1"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(outcome(each.text), each.expected) << each.text;
    }
}

TEST(ParseTest, NestingBudgetAllows127OpenContainers) {
    const auto nested = [](std::size_t depth) {
        std::string text(depth, '[');
        text.append(depth, ']');
        return text;
    };
    EXPECT_TRUE(json::parse(nested(127)));
    // The column is that of the first bracket over the limit, the 128th.
    EXPECT_EQ(outcome(nested(128)), "recursion limit exceeded at line 1 column 128");
    // The second `{` stands where a key must be, so the grammar fault is found at column 2, long
    // before the depth matters.
    EXPECT_EQ(outcome(std::string(1 << 20, '{')), "key must be a string at line 1 column 2");
    // A megabyte of brackets is given up at the 128th, so the depth reached does not grow with the
    // input.
    EXPECT_EQ(outcome(std::string(1 << 20, '[')), "recursion limit exceeded at line 1 column 128");
}

// Skips the value of the one member of a kept object: the object's level plus `inner` levels.
std::string budgeted_skip(const std::string& inner) {
    const std::string text = "{\"ignored\":" + inner + "}";
    json::TextReader reader(text);
    bool first = true;
    std::string_view key;
    // The order is fixed: open the object, step to its member, then skip the value. A failing step
    // stops the chain, so error_text() tells of the first fault. `first` is carried from one
    // object_step() to the next.
    if (!reader.begin_object() || reader.object_step(first, key) != json::TextReader::Step::Item ||
        !reader.skip_value_within_budget()) {
        return reader.error_text();
    }
    // Reaching the end of the object and of the text proves that the skip stopped right after the
    // value, neither short of it nor past it.
    return reader.object_step(first, key) == json::TextReader::Step::End && reader.finish()
               ? "ok"
               : reader.error_text();
}

TEST(ParseTest, BudgetedSkipCountsTheLevelsAroundTheSkippedValue) {
    // Alternates arrays and objects, with `innermost` as the last level: nested(3, "[]") gives
    // `[{"k":[]}]`. Both kinds of container must count toward the limit.
    const auto nested = [](std::size_t levels, std::string_view innermost) {
        std::string text;
        for (std::size_t level = 1; level < levels; ++level) {
            text += level % 2 ? "[" : "{\"k\":";
        }
        text += innermost;
        // Closes in reverse, from the deepest opened level outward, picking the bracket by the
        // same odd or even rule.
        for (std::size_t level = levels - 1; level >= 1; --level) {
            text += level % 2 ? "]" : "}";
        }
        return text;
    };
    // 126 levels plus the object around them make 127, which just fits.
    EXPECT_EQ(budgeted_skip(nested(126, "[]")), "ok");
    EXPECT_EQ(budgeted_skip(nested(126, "{\"a\":1}")), "ok");
    // One level more makes 128. Only the first 24 characters are compared, the length of the
    // message without its position.
    EXPECT_EQ(budgeted_skip(nested(127, "[]")).substr(0, 24), "recursion limit exceeded");
    EXPECT_EQ(budgeted_skip(nested(127, "{}")).substr(0, 24), "recursion limit exceeded");
    // The unbudgeted skip still takes any depth.
    const std::string deep = nested(500, "[]");
    json::TextReader reader(deep);
    EXPECT_TRUE(reader.skip_value());
}

TEST(ParseTest, StrictMemoryJsonRefusesRepeatedKeysAtAnyDepth) {
    const ParseCase cases[] = {
        {R"({"a":1,"a":1})", "duplicate memory field at line 1 column 11"},
        {R"({"x":{"y":{"z":{"a":1,"a":2}}}})", "duplicate memory field at line 1 column 26"},
        {R"([{"a":1},{"a":2}])", R"([{"a":1},{"a":2}])"},
        {"{\"a\":1}\n", R"({"a":1})"},
        {"{\"a\":1} 2", "trailing characters at line 1 column 9"},
        {R"({"a\u0062":1,"ab":2})", "duplicate memory field at line 1 column 18"},
    };
    for (const auto& each : cases) {
        const auto value = json::read_strict_memory_json(each.text);
        EXPECT_EQ(value ? json::dump(*value) : value.error(), each.expected) << each.text;
    }
    // The strict reader has the same limit: 127 levels pass and the 128th is refused.
    std::string deep(127, '[');
    deep.append(127, ']');
    EXPECT_TRUE(json::read_strict_memory_json(deep));
    EXPECT_FALSE(json::read_strict_memory_json("[" + deep + "]"));
}

}  // namespace
