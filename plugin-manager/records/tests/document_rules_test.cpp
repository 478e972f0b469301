/*
 * Checks the rules that hold for plugin documents as a whole rather than for single fields: what
 * may surround the value, where faults are placed, how deep values may nest and where invalid
 * UTF-8 is refused. Most of the tests turn on the difference between kept values, which end up in
 * a record, and skipped ones under unknown keys, which are only checked for syntax. Small builders
 * place the odd value in an otherwise valid document.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin-manager/records/plugin_documents.hpp"
#include "plugin-manager/records/tests/record_checks.hpp"

namespace {

namespace records = zuvo::plugin_manager::records;
using records::checks::expect_same_outcome;

// This is 36 bytes long, so a stray byte right behind it is reported at column 37.
const std::string small_manifest = R"({"id":"a","name":"A","apiVersion":1})";

// A manifest whose discovery carries `extra` under a key nobody knows.
std::string artifact_with_skipped(const std::string& extra) {
    return R"({"manifest":{"id":"a","name":"A","apiVersion":1,"discovery":{"later":)" + extra +
           R"(}},"code":""})";
}

TEST(PluginDocumentTest, OnlyWhitespaceMayFollowTheValueAndNothingMayPrecedeIt) {
    struct DocumentCase {
        std::string document;
        std::string outcome;  // empty: the document reads
    };
    // Only the four JSON whitespace characters may surround the value, so a byte order mark or a
    // no-break space is refused. Columns count bytes from 1 and start again after a line feed; at
    // the end of input the column is that of the last byte read, which makes it 0 for an empty
    // document. The NUL is built with std::string(1, '\0') because a plain literal would end
    // there.
    const DocumentCase cases[] = {
        {small_manifest + "\n", ""},
        {" \t\r\n" + small_manifest + "\r\n", ""},
        {small_manifest + "{}", "trailing characters at line 1 column 37"},
        {small_manifest + ",", "trailing characters at line 1 column 37"},
        {small_manifest + std::string(1, '\0'), "trailing characters at line 1 column 37"},
        {small_manifest + "\xEF\xBB\xBF", "trailing characters at line 1 column 37"},
        {small_manifest + "\n\xC2\xA0", "trailing characters at line 2 column 1"},
        {"\xEF\xBB\xBF" + small_manifest, "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n ", "EOF while parsing a value at line 2 column 1"},
        {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
        {R"({"id" "a"})", "expected `:` at line 1 column 7"},
        {R"({"id":"a\q"})", "invalid escape at line 1 column 10"},
        {R"({"id":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
        {"{\"id\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
        {R"({id:1})", "key must be a string at line 1 column 2"},
    };
    for (const DocumentCase& each : cases) {
        SCOPED_TRACE(each.document);
        const auto manifest = records::parse_plugin_manifest(each.document);
        if (each.outcome.empty()) {
            EXPECT_TRUE(manifest) << manifest.error();
            continue;
        }
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), each.outcome);
        // The artifact and release event documents follow the same rules.
        EXPECT_FALSE(records::parse_release_event_bytes(each.document));
    }
}

TEST(PluginDocumentTest, SkippedValuesNestWithoutBudgetWhileKeptOnesStopAtTheLimit) {
    // Over 5000 levels, far beyond the 127 that a kept value may reach, yet it must read because
    // the key `later` is skipped.
    const std::string deep = std::string(5000, '[') + "{\"x\":[]}" + std::string(5000, ']');
    const std::string artifact = artifact_with_skipped(deep);
    ASSERT_TRUE(records::parse_plugin_artifact(artifact)) << records::parse_plugin_artifact(artifact).error();
    EXPECT_TRUE(records::parse_plugin_artifact_bytes(artifact));
    // A skipped value still has to be well formed: every bracket closes the innermost one.
    const std::string unmatched = artifact_with_skipped("[[{]]");
    // After the opening brace only a key or a closing brace may come. The bracket found there is
    // the fourth character of the match, hence + 4.
    EXPECT_EQ(records::parse_plugin_artifact(unmatched).error(),
              "key must be a string at line 1 column " + std::to_string(unmatched.find("[[{]]") + 4));

    // A kept value, here an install source read whole, spends the budget: 127 levels open at once
    // are allowed, the 128th is refused.
    const auto registry_with_source = [](std::size_t depth) {
        // Three objects are already open around the source: the registry, `installed` and the
        // entry `a`. Depth 124 thus reaches 127 levels and depth 125 reaches 128. The manifest's
        // array has closed by then and does not count.
        return R"({"version":2,"bundledEnabled":true,"installed":{"a":{"manifest":["a","A",1],"current":"c",)"
               R"("currentSignature":null,"currentSource":)" +
               std::string(depth, '[') + std::string(depth, ']') +
               R"(,"previous":null,"previousSignature":null,"previousSource":null,"enabled":true}}})";
    };
    // At the allowed depth the value is read whole and then fits neither form of source. The first
    // 64 characters are the fault up to its position.
    EXPECT_EQ(records::parse_plugin_registry(registry_with_source(124)).error().substr(0, 64),
              "data did not match any variant of untagged enum InstallSource at");
    EXPECT_TRUE(records::parse_plugin_registry(registry_with_source(125))
                    .error()
                    .starts_with("recursion limit exceeded at line 1 column"));
}

TEST(PluginDocumentTest, ByteReadersRefuseInvalidUtf8OnlyInKeptStrings) {
    // 0xFF occurs nowhere in UTF-8, and 0xC3 opens a two-byte sequence that the closing quote
    // cannot continue.
    const std::string bad = "\xFF\xC3";
    const std::string in_name = R"({"manifest":{"id":"a","name":")" + bad + R"(","apiVersion":1},"code":""})";
    // The name's opening quote is byte 30, so the fault points at the first bad byte.
    EXPECT_EQ(records::parse_plugin_artifact_bytes(in_name).error(),
              "invalid UTF-8 in string at line 1 column 31");
    const std::string in_program =
        R"({"manifest":{"id":"a","name":"A","apiVersion":1,"host":{"commands":[["p",")" + bad +
        R"(",[]]]}},"code":""})";
    EXPECT_TRUE(
        records::parse_plugin_artifact_bytes(in_program).error().starts_with("invalid UTF-8 in string"));
    // A key directly in `discovery` is checked even though it is unknown, unlike keys inside a
    // skipped value.
    const std::string in_key =
        R"({"manifest":{"id":"a","name":"A","apiVersion":1,"discovery":{")" + bad + R"(":1}},"code":""})";
    EXPECT_TRUE(records::parse_plugin_artifact_bytes(in_key).error().starts_with("invalid UTF-8 in string"));

    // The same bytes under an unknown discovery key are checked for syntax only.
    const std::string skipped = artifact_with_skipped(R"({")" + bad + R"(":[")" + bad + R"("]})");
    const auto artifact = records::parse_plugin_artifact_bytes(skipped);
    ASSERT_TRUE(artifact) << artifact.error();
    EXPECT_EQ(artifact->manifest.discovery, records::Discovery{});

    const std::string event_extra = R"({"relays":[")" + bad + R"("],"id":")" + std::string(64, 'a') +
                                    R"(","pubkey":")" + std::string(64, 'b') +
                                    R"(","created_at":1,"kind":1064,"tags":[],"content":"","sig":")" +
                                    std::string(128, 'c') + R"("})";
    EXPECT_TRUE(records::parse_release_event_bytes(event_extra));
    // Cutting the last two characters reopens the `sig` string, so the bad bytes land in a kept
    // value. The encoding fault comes before any complaint about the signature's length.
    EXPECT_TRUE(
        records::parse_release_event_bytes(event_extra.substr(0, event_extra.size() - 2) + bad + "\"}")
            .error()
            .starts_with("invalid UTF-8 in string"));
}

TEST(PluginDocumentTest, TextAndByteReadersAgreeOnUtf8Input) {
    // The first document reads and the other two are refused, so agreement is checked for both
    // outcomes.
    const std::string documents[] = {
        R"({"manifest":["a","A\u00e9\/",1],"code":"x","readme":null,"iconPng":"iVBO"})",
        R"(["a"])",
        R"({"manifest":{"id":"a","name":"A","apiVersion":1},"code":"x","code":"y"})",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        expect_same_outcome(records::parse_plugin_artifact(document),
                            records::parse_plugin_artifact_bytes(document));
    }
}

}  // namespace
