/*
 * Checks how plugin manifests read from JSON, how they are written and when two sets of host
 * grants are equal. The reading table runs each manifest alone and again inside an artifact,
 * through the text and the byte reader, and expects the same fault each time. The writing table
 * gives loosely formed manifests and the one compact text each must produce, which is then parsed
 * again and compared with the first record. Most manifests are built by adding members to a shared
 * head.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin-manager/records/plugin_documents.hpp"
#include "plugin-manager/records/tests/record_checks.hpp"

namespace {

namespace records = zuvo::plugin_manager::records;
using records::checks::expect_outcome;
using records::checks::expect_same_outcome;

// An empty `fault` means that the manifest must read.
struct ManifestReadCase {
    std::string manifest;
    std::string fault;
};

// Reads the manifest alone, and as the manifest of an artifact through the text and the byte
// readers; the last two must agree to the byte.
void expect_manifest_reads(const ManifestReadCase& each) {
    SCOPED_TRACE(each.manifest);
    expect_outcome(records::parse_plugin_manifest(each.manifest), each.fault);
    // One fault text serves the manifest alone and nested, so the table leaves out positions: the
    // artifact's opening `{"manifest":` moves every column on the first line by 12.
    const std::string artifact = R"({"manifest":)" + each.manifest + R"(,"code":""})";
    const auto from_text = records::parse_plugin_artifact(artifact);
    expect_outcome(from_text, each.fault);
    expect_same_outcome(from_text, records::parse_plugin_artifact_bytes(artifact));
}

const std::string head = R"("id":"demo.hello","name":"Hello","apiVersion":1)";

// `rest` has to begin with its own comma, since `head` ends in a complete member.
std::string with_head(const std::string& rest) {
    return "{" + head + rest + "}";
}

// Unknown keys are refused in the manifest and in `host` but skipped in `discovery`, and keys
// match by exact case: `Category` is unknown and may repeat, `category` may not. A known key
// counts as seen even when its value was null, so `maxInputBytes` given as null and then as 5 is a
// duplicate. The repeat is refused before its value is looked at, as the second `id` with null
// shows.
TEST(ManifestRecordTest, KeysTypesAndForms) {
    const std::string manifest_keys =
        "expected one of `id`, `name`, `apiVersion`, `description`, `discovery`, `host`";
    // An array may end after the last required field. A process needs `id` and `program`, so two
    // elements are enough, but a command also needs `args`, so two are too few. Null passes for
    // optional fields such as `description`, while lists and flags that merely have a default
    // refuse it. Integers outside the range are an invalid value, but anything read as floating
    // point is an invalid type, even 1e0. That includes 18446744073709551616, one more than 64
    // bits hold, which is reported in rounded form as `18446744073709552000.0`.
    const ManifestReadCase cases[] = {
        {with_head(""), ""},
        {R"({"apiVersion":1,"name":"Hello","id":"demo.hello"})", ""},
        {"{}", "missing field `id`"},
        {R"({"id":"a"})", "missing field `name`"},
        {R"({"id":"a","name":"A"})", "missing field `apiVersion`"},
        {with_head(R"(,"signature":1)"), "unknown field `signature`, " + manifest_keys},
        {with_head(R"(,"ID":"b")"), "unknown field `ID`, " + manifest_keys},
        {R"({"id":"a","id":null})", "duplicate field `id`"},
        {with_head(R"(,"description":null,"description":"x")"), "duplicate field `description`"},
        {R"({"id":null,"name":"A","apiVersion":1})", "invalid type: null, expected a string"},
        {with_head(R"(,"description":null,"discovery":null,"host":null)"), ""},
        {R"({"id":"a","name":"A","apiVersion":0})", ""},
        {R"({"id":"a","name":"A","apiVersion":4294967295})", ""},
        {R"({"id":"a","name":"A","apiVersion":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"id":"a","name":"A","apiVersion":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"id":"a","name":"A","apiVersion":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"id":"a","name":"A","apiVersion":1e0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"id":"a","name":"A","apiVersion":"1"})", "invalid type: string \"1\", expected u32"},
        {R"(["a","A",1])", ""},
        {R"(["a","A",1,null,{},{}])", ""},
        {R"(["a","A"])", "invalid length 2, expected struct Manifest with 6 elements"},
        {R"(["a","A",1,null,null,null,null])", "trailing characters"},
        {R"(["a","A",1,])", "trailing comma"},
        {R"("a")", "invalid type: string \"a\", expected struct Manifest"},
        {"5", "invalid type: integer `5`, expected struct Manifest"},
        {"null", "invalid type: null, expected struct Manifest"},
        // Discovery: nothing required, unknown keys skipped however often they come.
        {with_head(R"(,"discovery":[])"), ""},
        {with_head(R"(,"discovery":["tools",["a","b"]])"), ""},
        {with_head(R"(,"discovery":["tools",[],1])"), "trailing characters"},
        {with_head(R"(,"discovery":{"Category":1,"Category":[{"x":null}],"category":null})"), ""},
        {with_head(R"(,"discovery":{"category":"a","category":"b"})"), "duplicate field `category`"},
        {with_head(R"(,"discovery":{"tags":null})"), "invalid type: null, expected a sequence"},
        {with_head(R"(,"discovery":{"tags":["a",1]})"), "invalid type: integer `1`, expected a string"},
        {with_head(R"(,"discovery":"tools")"), "invalid type: string \"tools\", expected struct Discovery"},
        // Host grants.
        {with_head(R"(,"host":{})"), ""},
        {with_head(R"(,"host":[[],[]])"), ""},
        {with_head(R"(,"host":{"mcp":true,"mcp":true})"), "duplicate field `mcp`"},
        {with_head(R"(,"host":{"Commands":[]})"),
         "unknown field `Commands`, expected one of `agentHooks`, `commands`, `networkOrigins`, `processes`, "
         "`mcp`, `files`"},
        {with_head(R"(,"host":{"commands":null})"), "invalid type: null, expected a sequence"},
        {with_head(R"(,"host":{"mcp":null})"), "invalid type: null, expected a boolean"},
        {with_head(R"(,"host":{"networkOrigins":"https://a.example"})"),
         "invalid type: string \"https://a.example\", expected a sequence"},
        {with_head(R"(,"host":true)"), "invalid type: boolean `true`, expected struct HostGrants"},
        {with_head(R"(,"host":{"commands":[{"id":"pull","program":"gh"}]})"), "missing field `args`"},
        {with_head(R"(,"host":{"commands":[{"id":"pull","program":"gh","args":"x"}]})"),
         "invalid type: string \"x\", expected a sequence"},
        {with_head(R"(,"host":{"commands":[{"id":"p","program":"gh","args":[],"maxInputBytes":null}]})"), ""},
        {with_head(
             R"(,"host":{"commands":[{"id":"p","program":"gh","args":[],"maxInputBytes":null,"maxInputBytes":5}]})"),
         "duplicate field `maxInputBytes`"},
        {with_head(R"(,"host":{"commands":[["p","gh",[],0,18446744073709551615]]})"), ""},
        {with_head(R"(,"host":{"commands":[["p","gh",[],-1]]})"),
         "invalid value: integer `-1`, expected u64"},
        {with_head(R"(,"host":{"commands":[["p","gh",[],1.5]]})"),
         "invalid type: floating point `1.5`, expected u64"},
        {with_head(R"(,"host":{"commands":[["p","gh",[],1e3]]})"),
         "invalid type: floating point `1000.0`, expected u64"},
        {with_head(R"(,"host":{"commands":[["p","gh",[],18446744073709551616]]})"),
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {with_head(R"(,"host":{"commands":[["pull","gh"]]})"),
         "invalid length 2, expected struct HostCommand with 5 elements"},
        {with_head(R"(,"host":{"commands":[["p","gh",[],1,2,3]]})"), "trailing characters"},
        {with_head(R"(,"host":{"processes":[["goose","goose-acp"]]})"), ""},
        {with_head(R"(,"host":{"processes":[["goose"]]})"),
         "invalid length 1, expected struct HostProcess with 4 elements"},
        {with_head(R"(,"host":{"processes":[{"id":"w","program":"pwd","bundled":null}]})"),
         "invalid type: null, expected a boolean"},
    };
    for (const ManifestReadCase& each : cases) {
        expect_manifest_reads(each);
    }
}

TEST(ManifestRecordTest, WrittenFormsKeepDeclaredOrderAndDropDefaults) {
    struct WriteCase {
        std::string manifest;
        std::string compact;
    };
    // Whether a default is dropped depends on the field. `commands` and `networkOrigins` of a
    // host, and the `args` of a process, are written even when empty, while `agentHooks`,
    // `processes`, `tags` and flags that are false leave no key. An empty `description` stays
    // because it is present, and so do an empty `discovery` and `host`, although null in their
    // place drops them. Lists keep their given order: the tags `b`, `a` are not sorted.
    const WriteCase cases[] = {
        {R"({"apiVersion":1,"name":"Hello","id":"demo.hello"})", "{" + head + "}"},
        {R"(["demo.hello","Hello",1,null,null,null])", "{" + head + "}"},
        {with_head(R"(,"discovery":[],"host":[])"),
         "{" + head + R"(,"discovery":{},"host":{"commands":[],"networkOrigins":[]}})"},
        {with_head(R"(,"discovery":{"x":[1],"tags":[],"category":"tools","x":2})"),
         "{" + head + R"(,"discovery":{"category":"tools"}})"},
        {with_head(R"(,"description":"","discovery":{"tags":["b","a"]})"),
         "{" + head + R"(,"description":"","discovery":{"tags":["b","a"]}})"},
        {with_head(
             R"(,"host":{"files":true,"mcp":true,"processes":[{"program":"goose-acp","id":"goose","bundled":true}]})"),
         "{" + head +
             R"(,"host":{"commands":[],"networkOrigins":[],"processes":[{"id":"goose","program":"goose-acp","args":[],"bundled":true}],"mcp":true,"files":true}})"},
        {with_head(R"(,"host":{"processes":[{"id":"workspace","program":"pwd","bundled":false}]})"),
         "{" + head +
             R"(,"host":{"commands":[],"networkOrigins":[],"processes":[{"id":"workspace","program":"pwd","args":[]}]}})"},
        {with_head(
             R"(,"host":{"agentHooks":["h"],"commands":[{"id":"pull","program":"gh","args":["pr"],"maxOutputBytes":4096,"maxInputBytes":null}]})"),
         "{" + head +
             R"(,"host":{"agentHooks":["h"],"commands":[{"id":"pull","program":"gh","args":["pr"],"maxOutputBytes":4096}],"networkOrigins":[]}})"},
    };
    for (const WriteCase& each : cases) {
        SCOPED_TRACE(each.manifest);
        const auto manifest = records::parse_plugin_manifest(each.manifest);
        ASSERT_TRUE(manifest) << manifest.error();
        std::string written;
        // The writer puts its output into `written`, so the string is declared first and outlives
        // it.
        zuvo::json::Writer writer(written);
        records::write_manifest_json(writer, *manifest);
        EXPECT_EQ(written, each.compact);
        // Reading the compact text again must give an equal record, which shows that the dropped
        // keys come back as the same defaults.
        const auto again = records::parse_plugin_manifest(written);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, *manifest);
    }
}

TEST(ManifestRecordTest, HostGrantsEqualityIsFieldByFieldInOrder) {
    // Both value() calls need a result: `host` must be a JSON value that reads as host grants, and
    // not null, which would leave the optional empty.
    const auto grants = [](const std::string& host) {
        return records::parse_plugin_manifest(with_head(R"(,"host":)" + host)).value().host.value();
    };
    // The empty object and the array of two empty lists both leave the grants at their defaults,
    // so the form they were read from does not count.
    EXPECT_EQ(grants("{}"), records::HostGrants{});
    EXPECT_EQ(grants("[[],[]]"), records::HostGrants{});
    // The same two origins in another order make different grants, since lists are compared
    // element by element.
    EXPECT_NE(grants(R"({"networkOrigins":["https://a.example","https://b.example"]})"),
              grants(R"({"networkOrigins":["https://b.example","https://a.example"]})"));
    // The fourth element of a process is `bundled`. Leaving it out means false, so these two
    // differ in that flag alone.
    EXPECT_NE(grants(R"({"processes":[["g","goose-acp",[],true]]})"),
              grants(R"({"processes":[["g","goose-acp"]]})"));
    // The fourth and fifth elements of a command are `maxInputBytes` and `maxOutputBytes`. With
    // null before it the 5 limits output, without it the 5 limits input, so the two are not equal.
    EXPECT_NE(grants(R"({"commands":[["p","gh",[],null,5]]})"), grants(R"({"commands":[["p","gh",[],5]]})"));
    // The object names `maxOutputBytes` directly and lists its keys in reverse, yet it equals the
    // array with null in fourth place.
    EXPECT_EQ(grants(R"({"commands":[["p","gh",[],null,5]]})"),
              grants(R"({"commands":[{"maxOutputBytes":5,"args":[],"program":"gh","id":"p"}]})"));
}

}  // namespace
