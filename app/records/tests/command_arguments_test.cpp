/*
 * Checks the argument records of several command families: plugin host, relay, git, calls, staff
 * lists, the Google requests and plugin import. Accepted texts mostly go through `read_both`, in
 * object and array form, and refused ones through `expect_refused` with the expected message.
 * Where the command's frame matters, a payload is wrapped in CommandArguments and read with
 * `required` or `optional`, which add the argument and command names to an error. Messages may use
 * a record's described name instead of its C++ name, such as `Request` for GoogleRequest or
 * `Context` for AdminContext.
 */
#include <gtest/gtest.h>

#include "app/records/git_read.hpp"
#include "app/records/google_requests.hpp"
#include "app/records/huddle_call.hpp"
#include "app/records/plugin_host_requests.hpp"
#include "app/records/plugin_import_records.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/records/staff_lists.hpp"
#include "app/records/tests/record_roads.hpp"
#include "core/json/command_arguments.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records {
namespace {

using testing::expect_refused;
using testing::read_both;

TEST(PluginHostArguments, HostRequestDefaultsAndForms) {
    const auto bare = read_both<HostRequest>(R"({"url":"https://api.example/x"})");
    ASSERT_TRUE(bare);
    // With just a URL given, the method becomes GET and the headers an empty map, while the body
    // and the timeout stay without a value.
    EXPECT_EQ(*bare, (HostRequest{"https://api.example/x", "GET", {}, std::nullopt, std::nullopt}));
    // The same request in array form, with the defaults written out and null in the two optional
    // places, must give an equal record.
    EXPECT_EQ(read_both<HostRequest>(R"(["https://api.example/x","GET",{},null,null])"), bare);
    const auto full = read_both<HostRequest>(
        R"({"url":"u","method":"POST","headers":{"b":"2","a":"1"},"body":"{}","timeoutMs":0})");
    ASSERT_TRUE(full);
    // A timeout of 0 is kept as a value and is not taken for an absent one.
    EXPECT_EQ(full->timeout_ms, 0u);
    EXPECT_EQ(full->headers, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

    // A default stands in for an absent key, not for null, so null `headers` and `method` are
    // refused. 1000.0 is refused although it is a whole number, because it is written as floating
    // point. For `["u"]` the message says length 3: `method` and `headers` at positions 1 and 2
    // fall back to their defaults, and `body` at position 3 is the first place that cannot be
    // filled.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"url":"u","timeoutMs":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"url":"u","timeoutMs":1000.0})", "invalid type: floating point `1000.0`, expected u64"},
        {R"({"headers":{"x":1},"url":"u"})", "invalid type: integer `1`, expected a string"},
        {R"({"headers":null,"url":"u"})", "invalid type: null, expected a map"},
        {R"({"method":null,"url":"u"})", "invalid type: null, expected a string"},
        {R"({"extra":1,"url":"u"})",
         "unknown field `extra`, expected one of `url`, `method`, `headers`, `body`, "
         "`timeoutMs`"},
        {R"(["u"])", "invalid length 3, expected struct HostRequest with 5 elements"},
        // Keys are visited in byte order, so `body` is judged before `url`.
        {R"({"body":1,"url":2})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [text, message] : refused) {
        expect_refused<HostRequest>(text, message);
    }
}

TEST(PluginHostArguments, UploadsAndTheirFiles) {
    // The file is given as an array inside an object, so the two forms can be mixed between
    // levels.
    const auto upload =
        read_both<HostUpload>(R"({"url":"u","file":["avatar","/tmp/a.png","a.png","image/png"]})");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->file, (UploadFile{"avatar", "/tmp/a.png", "a.png", "image/png"}));
    EXPECT_TRUE(upload->headers.empty() && upload->fields.empty());

    expect_refused<HostUpload>(R"({"url":"u"})", "missing field `file`");
    // `headers` and `fields` have defaults, so the first place that cannot be filled is position
    // 3, the file; that is the number in the message.
    expect_refused<HostUpload>(R"(["u"])", "invalid length 3, expected struct HostUpload with 4 elements");
    expect_refused<HostUpload>(R"({"file":7,"url":"u"})",
                               "invalid type: integer `7`, expected struct UploadFile");
    expect_refused<UploadFile>(R"({"field":"f","name":"n","contentType":"c"})", "missing field `path`");
    expect_refused<UploadFile>(R"({"field":"f","path":"p","name":"n"})", "missing field `contentType`");

    // One payload serves both failures. Its `upload` is present but incomplete, so the reader's
    // message is framed with the argument and the command. It has no `request` at all, so the
    // second call reports the missing key instead.
    const auto payload = nlohmann::json::parse(R"({"upload":{"url":"u"}})");
    const auto framed = json::CommandArguments("plugin_host_upload", payload).required<HostUpload>("upload");
    ASSERT_FALSE(framed.has_value());
    EXPECT_EQ(framed.error(), "invalid args `upload` for command `plugin_host_upload`: missing field `file`");
    const auto missing =
        json::CommandArguments("plugin_host_request", payload).required<HostRequest>("request");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(),
              "invalid args `request` for command `plugin_host_request`: command plugin_host_request missing "
              "required key request");
}

TEST(PluginHostArguments, ProcessEnvironment) {
    // A null value keeps its key in the map with no value, which differs from the key being
    // absent. A map has no array form.
    const auto environment = read_both<EnvironmentMap>(R"({"A":"1","B":null})");
    ASSERT_TRUE(environment);
    EXPECT_EQ(*environment, (EnvironmentMap{{"A", "1"}, {"B", std::nullopt}}));
    expect_refused<EnvironmentMap>(R"({"A":1})", "invalid type: integer `1`, expected a string");
    expect_refused<EnvironmentMap>(R"(["A"])", "invalid type: sequence, expected a map");
    // A null argument read with `optional` succeeds and gives no value; it is not passed on to the
    // map reader as a fault.
    const auto payload = nlohmann::json::parse(R"({"env":null})");
    const auto no_environment =
        json::CommandArguments("plugin_host_process_spawn", payload).optional<EnvironmentMap>("env");
    ASSERT_TRUE(no_environment.has_value());
    EXPECT_FALSE(no_environment->has_value());
}

TEST(RelayArguments, EventRecords) {
    // The array order is created_at, kind, tags, content. A tag may be an empty list, as the
    // second one here is.
    const auto event = read_both<crypto::EventTemplate>(R"([1700000000,1,[["e","x"],[]],"hi"])");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, 1);
    // `tags` is required in this record, while AppAgentEvent below fills it with an empty list.
    expect_refused<crypto::EventTemplate>(R"({"content":"","created_at":1,"kind":1})",
                                          "missing field `tags`");
    expect_refused<crypto::EventTemplate>(
        R"({"content":"","created_at":1,"id":"00","kind":1,"tags":[]})",
        "unknown field `id`, expected one of `created_at`, `kind`, `tags`, `content`");
    // The other keys are missing too, but the bad value is reported first: missing fields are
    // judged after the values that are there.
    expect_refused<crypto::EventTemplate>(R"({"created_at":1.5})",
                                          "invalid type: floating point `1.5`, expected u64");
    expect_refused<crypto::EventTemplate>(R"({"created_at":-3})",
                                          "invalid value: integer `-3`, expected u64");

    // 65535 is the highest kind that fits a u16. `tags` comes last, so the array form may leave it
    // off and still equal the object form.
    const auto agent_event = read_both<AppAgentEvent>(R"({"kind":65535,"content":"hi"})");
    ASSERT_TRUE(agent_event);
    EXPECT_TRUE(agent_event->tags.empty());
    EXPECT_EQ(read_both<AppAgentEvent>(R"([65535,"hi"])"), agent_event);
    // 65536 is one past the range. Tags are lists of lists of strings: `["p"]` fails at the outer
    // level, where a list was expected, and `[["p",1]]` at the inner one. `created_at` belongs to
    // the event template and is an unknown key here.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"kind":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"kind":1.5})", "invalid type: floating point `1.5`, expected u16"},
        {R"({"content":"","kind":1,"tags":["p"]})", R"(invalid type: string "p", expected a sequence)"},
        {R"({"content":"","kind":1,"tags":[["p",1]]})", "invalid type: integer `1`, expected a string"},
        {R"({"content":"","created_at":1,"kind":1})",
         "unknown field `created_at`, expected one of `kind`, `content`, `tags`"},
        {R"([1])", "invalid length 1, expected struct AppAgentEvent with 3 elements"},
    };
    for (const auto& [text, message] : refused) {
        expect_refused<AppAgentEvent>(text, message);
    }
}

TEST(RelayArguments, IntentCursorAndContext) {
    // `blob` takes any JSON value, and a null one counts as given. Leaving the key out is what
    // fails, so its presence and its content are separate matters.
    const auto intent = read_both<ReadStateIntent>(R"({"slot":"main","createdAt":5,"blob":null})");
    ASSERT_TRUE(intent);
    EXPECT_TRUE(intent->blob.is_null());
    const auto kept = read_both<ReadStateIntent>(R"(["main",5,{"read":{"c1":9}}])");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->blob, nlohmann::json::parse(R"({"read":{"c1":9}})"));
    expect_refused<ReadStateIntent>(R"({"slot":"main","createdAt":5})", "missing field `blob`");
    // A number with an exponent is read as floating point even when it is whole, and the message
    // shows it as `1000.0` instead of `1e3`.
    expect_refused<ReadStateIntent>(R"({"createdAt":1e3})",
                                    "invalid type: floating point `1000.0`, expected u64");

    // `beforeId` cannot stand alone: without `before` the cursor is refused.
    expect_refused<WorkflowCursor>(R"({"beforeId":"r1"})", "missing field `before`");
    expect_refused<WorkflowCursor>(R"({"before":"t","beforeId":"r","limit":1})",
                                   "unknown field `limit`, expected `before` or `beforeId`");
    // A null cursor reads as no cursor, without an error.
    const auto payload = nlohmann::json::parse(R"({"cursor":null})");
    const auto cursor =
        json::CommandArguments("relay_workflow_runs", payload).optional<WorkflowCursor>("cursor");
    ASSERT_TRUE(cursor.has_value());
    EXPECT_FALSE(cursor->has_value());

    // The array order is relay, origin, signer, and all three are needed, as the two-element case
    // below shows.
    ASSERT_TRUE(read_both<AdminContext>(R"(["https://r.example/","https://staff.example/","ab"])"));
    expect_refused<AdminContext>(R"({"origin":"o","relay":"r","signer":"s","x":1})",
                                 "unknown field `x`, expected one of `relay`, `origin`, `signer`");
    expect_refused<AdminContext>(R"(["r","o"])", "invalid length 2, expected struct Context with 3 elements");
}

TEST(RelayArguments, GitReadAndCall) {
    // The commit is null, but its place must still be there to keep the path in fourth position.
    // With three elements the path's place is missing and the reading fails.
    const auto read = read_both<GitRead>(R"(["ab","repo",null,"src/main.cpp"])");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (GitRead{"ab", "repo", std::nullopt, "src/main.cpp"}));
    expect_refused<GitRead>(R"({"branch":"x","dtag":"d","owner":"o"})",
                            "unknown field `branch`, expected one of `owner`, `dtag`, `commit`, `path`");
    expect_refused<GitRead>(R"(["ab","repo",null])",
                            "invalid length 3, expected struct GitRead with 4 elements");

    // `room` may be left out, while `parent` may not.
    const auto call = read_both<Call>(R"({"id":"h","community":"c","viewer":"v","parent":"p"})");
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->room);
    expect_refused<Call>(
        R"({"community":"c","id":"h","parent":"p","viewer":"v","zuvo":"z"})",
        "unknown field `zuvo`, expected one of `id`, `community`, `viewer`, `parent`, `room`");
    expect_refused<Call>(R"({"community":"c","id":"h","viewer":"v"})", "missing field `parent`");
}

// Tells just whether a text reads as the record, for cases where the message does not matter. The
// text must be well-formed JSON, since nlohmann's parse throws otherwise.
template <class T>
bool reads_as(std::string_view text) {
    return json::read_value<T>(nlohmann::json::parse(text)).has_value();
}

TEST(StaffLists, PagesAndItemsConfirmTheAnswersShape) {
    // The first item is an object and the second an array of eight values, so one list may hold
    // both forms. In the array the third value is the end of the ban, as checked below. `total` is
    // not part of the page and is skipped.
    const auto page = read_both<Page<Restriction>>(
        R"({"items":[{"pubkey":"p","banned":false,"actorPubkey":"a","updatedAt":"2026-01-01T00:00:00Z"},)"
        R"(["q",true,"2027-01-01",null,null,null,"a","t"]],"total":2})");
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->next_cursor);
    ASSERT_EQ(page->items.size(), 2u);
    EXPECT_EQ(page->items[1].ban_expires_at, "2027-01-01");

    EXPECT_TRUE(reads_as<Page<Restriction>>(R"({"items":[],"nextCursor":"c2"})"));
    EXPECT_TRUE(reads_as<Page<StaffCommunity>>(R"({"items":[["id","host",null]],"nextCursor":null})"));
    EXPECT_TRUE(reads_as<Items<Member>>(R"({"items":[{"pubkey":"p","displayName":"Ana"}]})"));
    // Each text has one fault: a cursor that is a number, items that are not a list, no items, an
    // array form without its second place, a flag given as a string, and a time given as a number.
    // The last two show that one bad item fails the whole page.
    const std::string_view wrong_pages[] = {
        R"({"items":[],"nextCursor":5})",
        R"({"items":{}})",
        R"({"nextCursor":"c"})",
        R"([[]])",
        R"({"items":[{"pubkey":"p","banned":"true","actorPubkey":"a","updatedAt":"t"}]})",
        R"({"items":[{"pubkey":"p","banned":false,"actorPubkey":"a","updatedAt":"t","mutedUntil":0}]})",
    };
    for (std::string_view text : wrong_pages) {
        EXPECT_FALSE(reads_as<Page<Restriction>>(text)) << text;
    }
    expect_refused<Page<Restriction>>(R"({"items":[],"nextCursor":5})",
                                      "invalid type: integer `5`, expected a string");
    // The outer array is the page and the inner one its empty list of items, so one element is
    // present out of two.
    expect_refused<Page<StaffCommunity>>(R"([[]])", "invalid length 1, expected struct Page with 2 elements");
    expect_refused<Items<Member>>(R"({"items":[{"nip05":"x"}]})", "missing field `pubkey`");
    expect_refused<Items<Member>>(R"([])", "invalid length 0, expected struct Items with 1 element");
    EXPECT_FALSE(reads_as<Items<Member>>(R"({"items":[["p","n","x"]]})"));
    expect_refused<Page<StaffCommunity>>(R"({"items":[5]})",
                                         "invalid type: integer `5`, expected struct Community");
}

TEST(GoogleArguments, RequestSaveUploadAndSeal) {
    // A null body equals an absent one, so a caller cannot send a JSON null as the body.
    const auto bare = read_both<GoogleRequest>(R"({"method":"GET","url":"https://www.googleapis.com/x"})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->body || bare->save || bare->upload);
    EXPECT_EQ(
        read_both<GoogleRequest>(R"({"method":"GET","url":"https://www.googleapis.com/x","body":null})"),
        bare);

    // The body may be any other JSON value: an empty object still counts as a body, and a string
    // stays a string and is not parsed further. The record and its body are both tested before the
    // body is used.
    const auto with_body = read_both<GoogleRequest>(R"({"body":{},"method":"POST","url":"u"})");
    ASSERT_TRUE(with_body && with_body->body);
    EXPECT_EQ(*with_body->body, nlohmann::json::object());
    const auto with_text = read_both<GoogleRequest>(R"({"body":"raw","method":"POST","url":"u"})");
    ASSERT_TRUE(with_text && with_text->body);
    EXPECT_EQ(*with_text->body, "raw");

    // Unknown keys are skipped whatever their value, at every level.
    const auto skipping = read_both<GoogleRequest>(
        R"({"method":"GET","url":"u","x":[{"deep":[[[]]]}],"save":{"name":"a.pdf","y":null},)"
        R"("upload":{"data":"AA==","type":"text/plain","z":1}})");
    ASSERT_TRUE(skipping);
    // `attachment` falls back to false, in the object form and in the one-element array below.
    EXPECT_EQ(skipping->save, (GoogleSave{"a.pdf", false}));
    EXPECT_EQ(skipping->upload, (GoogleUpload{"AA==", "text/plain"}));
    EXPECT_EQ(read_both<GoogleSave>(R"(["a.pdf"])"), (GoogleSave{"a.pdf", false}));
    EXPECT_EQ(read_both<GoogleSeal>(R"({"zuvo":"z","id":"s","note":"n"})"), (GoogleSeal{"z", "s"}));

    // The four-element array leaves out the place for `upload`, so it is refused even though that
    // member is optional in an object. For `attachment` the default covers an absent key but not
    // null.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"method":"GET"})", "missing field `url`"},
        {R"({})", "missing field `method`"},
        {R"(["GET","u",null,null])", "invalid length 4, expected struct Request with 5 elements"},
        {R"({"method":"GET","save":"a.pdf","url":"u"})",
         R"(invalid type: string "a.pdf", expected struct Save)"},
        {R"({"method":"GET","upload":1,"url":"u"})", "invalid type: integer `1`, expected struct Upload"},
        {R"({"method":"GET","save":{"attachment":"yes","name":"a"},"url":"u"})",
         R"(invalid type: string "yes", expected a boolean)"},
        {R"({"method":"GET","save":{"attachment":null,"name":"a"},"url":"u"})",
         "invalid type: null, expected a boolean"},
    };
    for (const auto& [text, message] : refused) {
        expect_refused<GoogleRequest>(text, message);
    }
    // A surplus element is the one refusal in these tests given with two messages.
    expect_refused<GoogleSave>(R"(["a",false,1])", "invalid length 3, expected fewer elements in array",
                               "trailing characters");
    expect_refused<GoogleSeal>(R"({"zuvo":"z"})", "missing field `id`");
}

TEST(PluginImportArguments, FolderUploads) {
    // In array form a file is its path, its text and its third member, with null for whichever is
    // not given. README.md has a null text and no third member, so it is kept with neither. `size`
    // and `dropped` are unknown keys and are skipped.
    const auto upload = read_both<FolderUpload>(
        R"({"source":"my-plugin","files":[{"path":"plugin.json","text":"{}"},["icon.png",null,"iVBO"],)"
        R"({"path":"README.md","text":null,"size":9}],"dropped":true})");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->files, (std::vector<ImportFile>{{"plugin.json", "{}", std::nullopt},
                                                      {"icon.png", std::nullopt, "iVBO"},
                                                      {"README.md", std::nullopt, std::nullopt}}));
    const auto empty = read_both<FolderUpload>(R"({"source":"s","files":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());

    // When both members are missing, as in the next case, `source` is the one named.
    expect_refused<FolderUpload>(R"({"files":[]})", "missing field `source`");
    expect_refused<FolderUpload>(R"({})", "missing field `source`");
    expect_refused<FolderUpload>(R"({"files":"x","source":"s"})",
                                 R"(invalid type: string "x", expected a sequence)");
    expect_refused<FolderUpload>(R"({"files":[1],"source":"s"})",
                                 "invalid type: integer `1`, expected struct ImportFile");
    // A fault in the second file refuses the whole upload; the first file is not kept on its own.
    expect_refused<FolderUpload>(R"({"files":[{"path":"a"},{"path":null}],"source":"s"})",
                                 "invalid type: null, expected a string");
    // An object with just `path` would read, but an array must fill all three places.
    expect_refused<ImportFile>(R"(["a"])", "invalid length 1, expected struct ImportFile with 3 elements");

    // `optional` excuses a null argument, not one of the wrong type: 7 is an error that names the
    // argument and the command.
    const auto payload = nlohmann::json::parse(R"({"upload":7})");
    const auto refused =
        json::CommandArguments("plugin_import_folder", payload).optional<FolderUpload>("upload");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "invalid args `upload` for command `plugin_import_folder`: invalid type: integer `7`, expected "
              "struct "
              "FolderUpload");
}

}  // namespace
}  // namespace zuvo::app::records
