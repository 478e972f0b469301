/*
 * Checks how JSON becomes typed records by two routes: through a parsed value, and straight from
 * the text. Most tests are tables of a text with the failure expected from each route, run through
 * one helper that tries both. The messages mostly agree, with a position added when reading from
 * text. The routes differ where parsing has already lost something, such as the order of keys or a
 * repeated key. The rest covers what only text reading meets, such as broken syntax and very deep
 * nesting, and the contents of records read successfully.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "core/json/tests/record_fixtures.hpp"

namespace {

namespace json = zuvo::json;
using namespace zuvo::json::fixtures;

// Reads `text` both ways: parsed first and read from the value, and read from the text itself.
// An empty expectation means the reading succeeds.
template <class T>
void expect_both_roads(const std::string& text, const std::string& from_value, const std::string& from_text) {
    // The tables run many texts through these same lines, so the trace is what tells which text
    // failed.
    SCOPED_TRACE(text);
    const auto parsed = json::parse(text);
    // Both routes start from valid JSON, so a text that does not parse ends the check here. The
    // assertion leaves only this helper, and the caller's loop goes on to its next case.
    ASSERT_TRUE(parsed) << parsed.error();
    const auto value_reading = json::read_value<T>(*parsed);
    if (from_value.empty()) {
        EXPECT_TRUE(value_reading) << value_reading.error();
    } else {
        // Must stop when the reading succeeded, because there would be no error to compare below.
        ASSERT_FALSE(value_reading);
        EXPECT_EQ(value_reading.error(), from_value);
    }
    const auto text_reading = json::read_text<T>(text);
    if (from_text.empty()) {
        EXPECT_TRUE(text_reading) << text_reading.error();
    } else {
        ASSERT_FALSE(text_reading);
        EXPECT_EQ(text_reading.error(), from_text);
    }
}

// The first expectation has no position, since a parsed value no longer knows where it stood in
// the text.
struct Case {
    std::string text;
    std::string from_value;
    std::string from_text;
};

TEST(RecordReadingTest, HostRequestFormsAndFailures) {
    // In `["u"]` the two defaulted fields after `url` fill themselves, and reading stops at
    // `body`, the fourth, hence "invalid length 3" for an array of one element. The repeated `url`
    // passes from a value because parsing kept only the last one, while the text still shows both.
    // A negative timeout is an invalid value, being an integer out of range, but `1.0` is an
    // invalid type even though it is whole.
    const Case cases[] = {
        {R"({"url":"u"})", "", ""},
        {R"(["u","POST",{},null,null])", "", ""},
        {R"(["u"])", "invalid length 3, expected struct HostRequest with 5 elements",
         "invalid length 3, expected struct HostRequest with 5 elements at line 1 column 5"},
        {R"({"url":"u","extra":1})",
         "unknown field `extra`, expected one of `url`, `method`, `headers`, `body`, `timeoutMs`",
         "unknown field `extra`, expected one of `url`, `method`, `headers`, `body`, `timeoutMs` at line 1 "
         "column 19"},
        {R"({"url":"u","headers":null})", "invalid type: null, expected a map",
         "invalid type: null, expected a map at line 1 column 25"},
        {R"({"url":"u","headers":{"a":1}})", "invalid type: integer `1`, expected a string",
         "invalid type: integer `1`, expected a string at line 1 column 27"},
        // From a value the keys are met in byte order, from text in text order.
        {R"({"url":5,"body":6})", "invalid type: integer `6`, expected a string",
         "invalid type: integer `5`, expected a string at line 1 column 8"},
        {R"({"method":"GET"})", "missing field `url`", "missing field `url` at line 1 column 16"},
        {R"({"url":"u","url":"v"})", "", "duplicate field `url` at line 1 column 17"},
        {R"({"url":"u","timeoutMs":-1})", "invalid value: integer `-1`, expected u64",
         "invalid value: integer `-1`, expected u64 at line 1 column 25"},
        {R"({"url":"u","timeoutMs":1.0})", "invalid type: floating point `1.0`, expected u64",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 26"},
        {R"("u")", "invalid type: string \"u\", expected struct HostRequest",
         "invalid type: string \"u\", expected struct HostRequest at line 1 column 3"},
    };
    for (const auto& each : cases) {
        expect_both_roads<HostRequest>(each.text, each.from_value, each.from_text);
    }
}

TEST(RecordReadingTest, ArrayFormsAndDefaults) {
    // For an array that is too long, the value route knows the full length and reports 3, while
    // the text route stops at the first extra element, the `1` at column 12. An unknown key such
    // as `other` is passed over together with its nested value.
    const Case cases[] = {
        {R"(["a"])", "", ""},
        {R"(["a",false,1])", "invalid length 3, expected fewer elements in array",
         "trailing characters at line 1 column 12"},
        {R"([])", "invalid length 0, expected struct Save with 2 elements",
         "invalid length 0, expected struct Save with 2 elements at line 1 column 2"},
        {R"({"name":"a","other":[1,{"x":[]}]})", "", ""},
    };
    for (const auto& each : cases) {
        expect_both_roads<Save>(each.text, each.from_value, each.from_text);
    }
    // `["p"]` fails at length 1 because an optional field without a default needs its place in an
    // array, though `{"path":"p"}` may leave it out.
    const Case import_cases[] = {
        {R"(["p",null,null])", "", ""},
        {R"(["p"])", "invalid length 1, expected struct ImportFile with 3 elements",
         "invalid length 1, expected struct ImportFile with 3 elements at line 1 column 5"},
        {R"({"path":"p"})", "", ""},
    };
    for (const auto& each : import_cases) {
        expect_both_roads<ImportFile>(each.text, each.from_value, each.from_text);
    }

    // The braces with a text first make an object with one key, not an array of two texts. Absent
    // members must then hold their defaults.
    const auto request = json::read_value<HostRequest>(nlohmann::json{{"url", "u"}});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_TRUE(request->headers.empty());
    EXPECT_FALSE(request->body);
    // The third element stays as written; reading the record does not decode it.
    const auto file = json::read_text<ImportFile>(R"(["p",null,"YQ=="])");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "p");
    EXPECT_FALSE(file->text);
    EXPECT_EQ(file->base64, "YQ==");
}

TEST(RecordReadingTest, NestedRecordsAndByteLists) {
    // Array and object forms can be mixed at each level, as in `"file":["n",[1,2]]`. The position
    // is that of the innermost fault: column 42 is the last digit of `256`, not the start of the
    // list or the record. `x` is refused although the outer record would ignore it.
    const Case cases[] = {
        {R"({"url":"u","file":{"name":"n","bytes":[0,255]}})", "", ""},
        {R"({"url":"u","file":["n",[1,2]]})", "", ""},
        {R"({"url":"u","file":7})", "invalid type: integer `7`, expected struct UploadFile",
         "invalid type: integer `7`, expected struct UploadFile at line 1 column 19"},
        {R"({"url":"u","file":{"name":"n","bytes":[256]}})", "invalid value: integer `256`, expected u8",
         "invalid value: integer `256`, expected u8 at line 1 column 42"},
        {R"({"url":"u","file":{"name":"n","bytes":"x"}})", "invalid type: string \"x\", expected a sequence",
         "invalid type: string \"x\", expected a sequence at line 1 column 41"},
        {R"({"url":"u","file":{"bytes":[],"name":"n","x":1}})",
         "unknown field `x`, expected `name` or `bytes`",
         "unknown field `x`, expected `name` or `bytes` at line 1 column 45"},
    };
    for (const auto& each : cases) {
        expect_both_roads<HostUpload>(each.text, each.from_value, each.from_text);
    }
    // A record without fields has no names to offer, so the message has its own wording.
    expect_both_roads<Empty>(R"({"a":1})", "unknown field `a`, there are no fields",
                             "unknown field `a`, there are no fields at line 1 column 5");
}

TEST(RecordReadingTest, NumberKindsAndRanges) {
    // The first case holds the limits of four types. A number of the right kind but out of range
    // is an invalid value, as `256` is for u8, and a number of the wrong kind is an invalid type.
    // 18446744073709551616 is one past the largest u64, so parsing has made it floating point and
    // it fails by kind. A wrong scalar is placed at its last byte, a wrong array or object just
    // before its opening bracket: column 9 for `{"small":[1]}`. An integer is accepted where a
    // double is wanted.
    const Case cases[] = {
        {R"({"small":255,"medium":65535,"large":18446744073709551615,"signed":-9223372036854775808})", "",
         ""},
        {R"({"small":256})", "invalid value: integer `256`, expected u8",
         "invalid value: integer `256`, expected u8 at line 1 column 12"},
        {R"({"medium":70000})", "invalid value: integer `70000`, expected u16",
         "invalid value: integer `70000`, expected u16 at line 1 column 15"},
        {R"({"medium":1.5})", "invalid type: floating point `1.5`, expected u16",
         "invalid type: floating point `1.5`, expected u16 at line 1 column 13"},
        {R"({"large":-0})", "invalid type: floating point `-0.0`, expected u64",
         "invalid type: floating point `-0.0`, expected u64 at line 1 column 11"},
        {R"({"large":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 29"},
        {R"({"large":1e3})", "invalid type: floating point `1000.0`, expected u64",
         "invalid type: floating point `1000.0`, expected u64 at line 1 column 12"},
        {R"({"signed":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 29"},
        {R"({"real":"x"})", "invalid type: string \"x\", expected f64",
         "invalid type: string \"x\", expected f64 at line 1 column 11"},
        {R"({"real":3})", "", ""},
        {R"({"small":true})", "invalid type: boolean `true`, expected u8",
         "invalid type: boolean `true`, expected u8 at line 1 column 13"},
        {R"({"small":[1]})", "invalid type: sequence, expected u8",
         "invalid type: sequence, expected u8 at line 1 column 9"},
        {R"({"small":{}})", "invalid type: map, expected u8",
         "invalid type: map, expected u8 at line 1 column 9"},
    };
    for (const auto& each : cases) {
        expect_both_roads<Numbers>(each.text, each.from_value, each.from_text);
    }
}

TEST(RecordReadingTest, TextOrderDecidesTheReportedFaultOnlyInText) {
    // Both members are wrong. The parsed object offers `a` first and so complains of `2`; the text
    // offers `b` first and complains of `1`.
    expect_both_roads<Pair>(R"({"b":1,"a":2})", "invalid type: integer `2`, expected a string",
                            "invalid type: integer `1`, expected a string at line 1 column 6");
    // Missing fields come last, in declaration order.
    expect_both_roads<Pair>(R"({})", "missing field `a`", "missing field `a` at line 1 column 2");
    // The position is the closing brace at column 9; the line break after it is not counted.
    expect_both_roads<Pair>("{\"a\":\"x\"}\n", "missing field `b`", "missing field `b` at line 1 column 9");
}

TEST(RecordReadingTest, TextReadingRules) {
    struct TextCase {
        std::string text;
        std::string error;
    };
    // 200 levels are more than the parser would accept, but they sit under an unknown key and are
    // skipped, so the record still reads.
    const std::string deep_unknown =
        R"({"a":"x","b":"y","z":)" + std::string(200, '[') + std::string(200, ']') + "}";
    // Many of these texts are not valid JSON and could not go through the helper for both routes.
    // A skipped value is still checked for syntax, as the cases with `"z":[1,` show, but a
    // repeated unknown key is let through. In the row of 130 brackets the second one is already
    // the wrong type for `a`, so the depth limit is not reached. The last case repeats `a` but
    // ends before the colon, and the end of the text is what gets reported.
    const TextCase cases[] = {
        {"{\"a\":\"x\",\"b\":\"y\"}\n", ""},
        {R"(["x","y",])", "trailing comma at line 1 column 10"},
        {R"(["x","y","z"])", "trailing characters at line 1 column 10"},
        {R"({"a":"x","b":"y"}x)", "trailing characters at line 1 column 18"},
        {R"({"a":"x","b":"y"}{"a":"x","b":"y"})", "trailing characters at line 1 column 18"},
        {R"({"a":"x","b":"y","z":1,"z":2})", ""},
        {deep_unknown, ""},
        {R"({"a":"x","b":"y","z":[1,)", "EOF while parsing a value at line 1 column 24"},
        {R"({"a":"x","b":"y","z":[1,]})", "trailing comma at line 1 column 25"},
        {R"({"a":"x","b":"y",})", "trailing comma at line 1 column 18"},
        {"{\"a\":\"x\",\n\"b\":\"y\" x}", "expected `,` or `}` at line 2 column 9"},
        {"\xEF\xBB\xBF{\"a\":\"x\",\"b\":\"y\"}", "expected value at line 1 column 1"},
        {"{\"a\":\"x\"\f,\"b\":\"y\"}", "expected `,` or `}` at line 1 column 9"},
        {"{\"a\":\"\x01\",\"b\":\"y\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
        {"{\"a\":\"\xC3\",\"b\":\"y\"}", "invalid UTF-8 in string at line 1 column 7"},
        {std::string(130, '['), "invalid type: sequence, expected a string at line 1 column 1"},
        {R"({"a": {}})", "invalid type: map, expected a string at line 1 column 6"},
        {R"({"a":"x","b":"y","a")", "EOF while parsing an object at line 1 column 20"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        const auto read = json::read_text<Pair>(each.text);
        if (each.error.empty()) {
            EXPECT_TRUE(read) << read.error();
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), each.error);
        }
    }
}

TEST(RecordReadingTest, KeptNestingIsLimitedButSkippedNestingIsNot) {
    // The record's own object is the first level; 126 more arrays fit, 127 do not.
    const auto nested = [](int depth) {
        // The opening part is 20 bytes long, so bracket number n stands at column 20 + n. For
        // depth 127 the refusal comes at the last opening bracket, column 147.
        return R"({"name":"n","extra":)" + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}";
    };
    EXPECT_TRUE(json::read_text<Holder>(nested(126)));
    const auto refused = json::read_text<Holder>(nested(127));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "recursion limit exceeded at line 1 column 147");

    // Megabytes of brackets under an unknown key: read without recursion, in linear time.
    const std::size_t depth = 4 << 20;
    std::string huge = R"({"name":"n","skipped":)";
    huge.append(depth, '[');
    huge.append(depth, ']');
    huge.push_back('}');
    EXPECT_TRUE(json::read_text<Holder>(huge));
    // Takes off the outermost `]` and the final `}`, then puts a comma before them. The only fault
    // now lies at the very end, so it is found only if the skip checks the syntax all the way.
    huge.resize(huge.size() - 2);
    huge.append(",]}");
    const auto malformed = json::read_text<Holder>(huge);
    ASSERT_FALSE(malformed);
    // Only the start of the message is compared; the column would be above eight million.
    EXPECT_TRUE(malformed.error().starts_with("trailing comma")) << malformed.error();
}

TEST(RecordReadingTest, Enumerations) {
    // A name may stand as a string or as the single key of an object whose value is null. Names
    // are matched with their case, so `Reviewed` is unknown. An object with two keys is refused
    // when the second key is met, at column 23, before its value is read.
    const Case cases[] = {
        {R"("reviewed")", "", ""},
        {R"({"reviewed":null})", "", ""},
        {R"("Reviewed")", "unknown variant `Reviewed`, expected one of `new`, `reviewed`, `archived`",
         "unknown variant `Reviewed`, expected one of `new`, `reviewed`, `archived` at line 1 column 10"},
        {R"({})", "invalid value: map, expected map with a single key",
         "invalid value: map, expected map with a single key at line 1 column 2"},
        {R"({"new":null,"reviewed":null})", "invalid value: map, expected map with a single key",
         "invalid value: map, expected map with a single key at line 1 column 23"},
        {R"({"reviewed":1})", "invalid type: integer `1`, expected unit",
         "invalid type: integer `1`, expected unit at line 1 column 13"},
        {R"(null)", "invalid type: null, expected string or map",
         "invalid type: null, expected string or map at line 1 column 4"},
    };
    for (const auto& each : cases) {
        expect_both_roads<FeedbackStatus>(each.text, each.from_value, each.from_text);
    }
    expect_both_roads<Role>(R"({"done":null})", "unknown variant `done`, expected `operator` or `moderator`",
                            "unknown variant `done`, expected `operator` or `moderator` at line 1 column 8");
    // The object form must give the same enumerator as the plain string, not just read without
    // failing.
    EXPECT_EQ(json::read_text<FeedbackStatus>(R"({"archived":null})").value(), FeedbackStatus::Archived);
}

TEST(RecordReadingTest, StaffAnswersReadFromParsedValues) {
    const auto read = [](std::string_view text) {
        const auto value = json::parse(text);
        const auto summary = json::read_value<FeedbackSummary>(value.value());
        return summary ? std::string() : summary.error();
    };
    // Both members are wrong, and `id` comes before `status` in byte order, so the bad status is
    // not reported.
    EXPECT_EQ(read(R"({"id":5,"status":"bogus"})"), "invalid type: integer `5`, expected a string");
    // The parsed object keeps the last of a repeated key.
    EXPECT_EQ(read(R"({"id":"a","status":"new","status":5})"),
              "invalid type: integer `5`, expected string or map");
    // Keys are matched with their case: `ID` is just an unknown key to ignore, which leaves `id`
    // missing.
    EXPECT_EQ(read(R"({"ID":"a","status":"new"})"), "missing field `id`");
    EXPECT_EQ(read(R"({"id":"a","status":"new","note":7})"), "invalid type: integer `7`, expected a string");
    EXPECT_EQ(read(R"({"id":"a","status":{"reviewed":null},"x":[{},null]})"), "");
    const auto empty_note =
        json::read_value<FeedbackSummary>(*json::parse(R"({"id":"a","status":"new","note":""})"));
    ASSERT_TRUE(empty_note);
    // An empty string is a present value and must stay distinct from the null below, which gives
    // no note.
    EXPECT_EQ(empty_note->note, "");
    EXPECT_EQ(
        json::read_value<FeedbackSummary>(*json::parse(R"({"id":"a","status":"new","note":null})"))->note,
        std::nullopt);
}

TEST(RecordReadingTest, TaggedRecords) {
    // The counts leave out the tag: `["configure","v"]` has length 1 of 4, and `["clear","v","w"]`
    // has 2 of 1. The faults in this table are placed at the last byte of the text, so `purge` is
    // reported at column 9, the closing bracket, although the string ends at column 8. An extra
    // element therefore gives the same message on both routes, unlike in a plain record.
    const Case cases[] = {
        {R"(["settings"])", "", ""},
        {R"({"action":"clear","viewer":"v"})", "", ""},
        {R"(["configure","v","c",5,true])", "", ""},
        {R"([])", "missing field `action`", "missing field `action` at line 1 column 2"},
        {R"(["purge"])", "unknown variant `purge`, expected one of `settings`, `configure`, `clear`",
         "unknown variant `purge`, expected one of `settings`, `configure`, `clear` at line 1 column 9"},
        {R"([1])", "invalid type: integer `1`, expected variant identifier",
         "invalid type: integer `1`, expected variant identifier at line 1 column 3"},
        {R"(["configure","v"])",
         "invalid length 1, expected struct variant Request::Configure with 4 elements",
         "invalid length 1, expected struct variant Request::Configure with 4 elements at line 1 column 17"},
        {R"(["clear","v","w"])", "invalid length 2, expected 1 element in sequence",
         "invalid length 2, expected 1 element in sequence at line 1 column 17"},
        {R"({"viewer":"v"})", "missing field `action`", "missing field `action` at line 1 column 14"},
        {R"({"action":"clear"})", "missing field `viewer`", "missing field `viewer` at line 1 column 18"},
    };
    for (const auto& each : cases) {
        expect_both_roads<ArchiveRequest>(each.text, each.from_value, each.from_text);
    }
    const auto configure = json::read_text<ArchiveRequest>(R"(["configure","v","c",5,true])");
    ASSERT_TRUE(configure);
    // After the tag the elements fill the fields in declaration order, so the `5` is the third
    // one, `budget`.
    EXPECT_EQ(std::get<Configure>(*configure).budget, 5u);
}

TEST(RecordReadingTest, UntaggedTriesAlternativesInOrder) {
    // This object would satisfy both alternatives; the first in the variant wins and the other
    // keys are ignored.
    const auto token = json::read_text<MailProof>(R"({"token":"t","email":"e","code":"c"})");
    ASSERT_TRUE(token);
    EXPECT_EQ(std::get<TokenProof>(*token).token, "t");
    // Without `token` the first alternative fails, and that failure must not stop the second from
    // being tried.
    const auto code = json::read_value<MailProof>(nlohmann::json{{"email", "e"}, {"code", "c"}});
    ASSERT_TRUE(code);
    EXPECT_EQ(std::get<CodeProof>(*code).code, "c");
    // `email` alone completes neither alternative. The general message replaces the reasons of the
    // single attempts, so it does not say that `code` is missing.
    expect_both_roads<MailProof>(
        R"({"email":"e"})", "data did not match any variant of untagged enum MailProof",
        "data did not match any variant of untagged enum MailProof at line 1 column 13");
    // Read from text, a repeated key makes every alternative fail, as in a record read directly.
    const auto repeated = json::read_text<MailProof>(R"({"token":"t","token":"u"})");
    ASSERT_FALSE(repeated);
    // Column 21 is the colon after the second `token`, so the position still points to the repeat
    // even though the message is the general one.
    EXPECT_EQ(repeated.error(),
              "data did not match any variant of untagged enum MailProof at line 1 column 21");
    const auto tagged_repeat =
        json::read_text<ArchiveRequest>(R"({"action":"clear","viewer":"v","viewer":"w"})");
    ASSERT_FALSE(tagged_repeat);
    // With a tag the alternative is already settled, so the exact fault is reported instead of a
    // general one.
    EXPECT_EQ(tagged_repeat.error(), "duplicate field `viewer` at line 1 column 40");
}

TEST(RecordReadingTest, FixedShapes) {
    using Seam = std::tuple<std::uint64_t, std::string, bool>;
    // A tuple must have exactly its number of elements and has no object form. Too few are
    // reported at the closing bracket, while one too many is met in the text as trailing
    // characters at column 13, where the `4` stands. For an object the column is 0, since nothing
    // has been taken yet.
    const Case cases[] = {
        {R"([1,"a",true])", "", ""},
        {R"([1,"a"])", "invalid length 2, expected a tuple of size 3",
         "invalid length 2, expected a tuple of size 3 at line 1 column 7"},
        {R"([1,"a",true,4])", "invalid length 4, expected fewer elements in array",
         "trailing characters at line 1 column 13"},
        {R"({"a":1})", "invalid type: map, expected a tuple of size 3",
         "invalid type: map, expected a tuple of size 3 at line 1 column 0"},
    };
    for (const auto& each : cases) {
        expect_both_roads<Seam>(each.text, each.from_value, each.from_text);
    }
    // A fixed-size array is just as strict about its length, but has its own wording for it.
    expect_both_roads<std::array<std::uint8_t, 16>>(
        "[1,2]", "invalid length 2, expected an array of length 16",
        "invalid length 2, expected an array of length 16 at line 1 column 5");
    // Writing uses the same shape as reading: a pair becomes an array of two elements.
    EXPECT_EQ(json::write(std::pair<std::string, std::uint16_t>{"a", 2}), R"(["a",2])");
}

TEST(RecordReadingTest, AnyJsonFieldsKeepTheValue) {
    const auto holder = json::read_text<Holder>(R"({"name":"n","extra":{"b":[1,-2,1.5],"a":null}})");
    ASSERT_TRUE(holder);
    // The kinds of the numbers survive, so `1` does not turn into `1.0`, and the null is kept as a
    // member. The keys come back in sorted order, not in that of the text.
    EXPECT_EQ(json::dump(holder->extra), R"({"a":null,"b":[1,-2,1.5]})");
}

}  // namespace
