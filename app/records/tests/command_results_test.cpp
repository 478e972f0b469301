/*
 * Pins the exact JSON text in which command answers are written, and the refusals given when
 * stored accounts and agent types are read. Most encoders return finished text, so key order,
 * escaping and the choice between null and a left-out key are all part of the expectation. The
 * admin failure and the sign-out message are JSON values instead, which are dumped before
 * comparison and come out in key order. Each test builds its own records and shares no state with
 * the others.
 */
#include <gtest/gtest.h>

#include "app/records/admin_failure.hpp"
#include "app/records/google_results.hpp"
#include "app/records/huddle_update.hpp"
#include "app/records/portable_agents.hpp"
#include "app/records/relay_results.hpp"
#include "app/records/sign_out_message.hpp"
#include "app/records/tests/record_roads.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::records {
namespace {

TEST(CommandResults, RelayAndHostAnswersAreWrittenKeyByKey) {
    // An empty header map and an empty body are still written, as {} and "", so the three keys are
    // present in each answer.
    EXPECT_EQ(encode_relay_http_result({204, {}, ""}), R"({"status":204,"headers":{},"body":""})");
    // Headers come out sorted by name whatever order they were added in.
    RelayResponse response{429, {}, "slow \"down\"\n"};
    // Added in reverse alphabetical order on purpose: insertion order would put server-timing
    // first, while the expected text starts with content-type.
    response.headers.emplace("server-timing", "db;dur=53");
    response.headers.emplace("retry-after", "120");
    response.headers.emplace("content-type", "text/plain");
    EXPECT_EQ(encode_relay_http_result(response),
              R"({"status":429,"headers":{"content-type":"text/plain","retry-after":"120",)"
              R"("server-timing":"db;dur=53"},"body":"slow \"down\"\n"})");
    EXPECT_EQ(encode_host_http_result({200, {{"content-type", "application/json"}}, "{}"}),
              R"({"status":200,"headers":{"content-type":"application/json"},"body":"{}"})");
    // The total is 2^64 - 1, the largest unsigned 64-bit value. It has to come out digit for
    // digit, which a detour through a double would not manage.
    EXPECT_EQ(encode_upload_progress({1024, 18446744073709551615u}),
              R"({"sent":1024,"total":18446744073709551615})");
}

TEST(CommandResults, AdminFailureIsAValueWithMembersInKeyOrder) {
    // Only three fields are set, so this also pins the defaults: the other flags are false, and an
    // absent code or status is written as null rather than left out.
    AdminFailure failure;
    failure.category = Category::NotSent;
    failure.not_sent = true;
    failure.message = "Could not reach the admin API";
    EXPECT_EQ(json::dump(encode_admin_failure(failure)),
              R"({"authLost":false,"bodyComplete":false,"bodyEmpty":false,"category":"notSent","code":null,)"
              R"("message":"Could not reach the admin API","notSent":true,"status":null})");

    // The initializer follows the order of the struct's fields, not that of the JSON keys: the
    // status 502 is given second but written last. Reordering the fields would silently change
    // what these values mean.
    failure = {Category::Ambiguous, 502, true, false, "upstream", false, true, "Bad gateway"};
    EXPECT_EQ(
        json::dump(encode_admin_failure(failure)),
        R"({"authLost":true,"bodyComplete":true,"bodyEmpty":false,"category":"ambiguous","code":"upstream",)"
        R"("message":"Bad gateway","notSent":false,"status":502})");

    // These spellings are what the receiver of a failure sees, so a renamed enumerator must not
    // change them. A new category needs a row here, since nothing makes the table complete by
    // itself.
    const std::pair<Category, std::string_view> names[] = {
        {Category::NotSent, "notSent"},     {Category::Unauthorized, "unauthorized"},
        {Category::Forbidden, "forbidden"}, {Category::Unsupported, "unsupported"},
        {Category::Rejected, "rejected"},   {Category::Intercepted, "intercepted"},
        {Category::Ambiguous, "ambiguous"},
    };
    // Only the category changes between rounds; the other fields keep the values of the failure
    // above.
    for (const auto& [category, name] : names) {
        failure.category = category;
        EXPECT_EQ(encode_admin_failure(failure)["category"], name);
    }
}

TEST(CommandResults, SignOutMessage) {
    EXPECT_EQ(json::dump(encode_message_value("Signed out")), R"({"message":"Signed out"})");
}

// Optional account and response fields vanish when unset, whereas the status record keeps its
// `account` key and writes null. The two conventions must not be mixed up when a field is added.
TEST(CommandResults, GoogleRecordsLeaveOutWhatIsAbsent) {
    GoogleAccount account{"ana@example.com", "owner-1", 1700000000, false, std::nullopt};
    EXPECT_EQ(encode_google_account(account),
              R"({"email":"ana@example.com","owner":"owner-1","connectedAt":1700000000,"broken":false})");
    // A connection is written exactly like the account it holds, so a change to one text has to be
    // made to both.
    EXPECT_EQ(encode_google_connection(account), encode_google_account(account));
    // `broken` is written whether true or false; `sealed` appears only once it holds a value.
    account.broken = true;
    account.sealed = "AhEx";
    EXPECT_EQ(encode_google_account(account),
              R"({"email":"ana@example.com","owner":"owner-1","connectedAt":1700000000,"broken":true,)"
              R"("sealed":"AhEx"})");

    EXPECT_EQ(encode_google_status({false, std::nullopt}), R"({"configured":false,"account":null})");
    EXPECT_EQ(encode_google_status({true, account}),
              R"({"configured":true,"account":{"email":"ana@example.com","owner":"owner-1",)"
              R"("connectedAt":1700000000,"broken":true,"sealed":"AhEx"}})");

    // The answer's JSON is written as a value: its members in key order.
    const auto body = nlohmann::json::parse(R"({"z":1,"a":[true,null,"x"]})");
    // Parsed with z before a, written with a before z. The unset path and size leave no keys
    // behind.
    EXPECT_EQ(encode_google_response({body, std::nullopt, std::nullopt}),
              R"({"body":{"a":[true,null,"x"],"z":1}})");
    // A null body is still written, because `body` is not one of the fields that can be left out.
    EXPECT_EQ(encode_google_response({nullptr, "/home/ana/Downloads/report.pdf", 5120}),
              R"({"body":null,"path":"/home/ana/Downloads/report.pdf","size":5120})");
}

// `broken` and `sealed` may be missing from a stored account, and an unknown key such as `note` is
// skipped, unlike in the records that refuse unknown fields.
TEST(CommandResults, StoredGoogleAccountsMayLeaveOutTheirDefaultedFields) {
    const GoogleAccount fresh{"a@example.com", "o", 18446744073709551615u, false, std::nullopt};
    EXPECT_EQ(testing::read_both<GoogleAccount>(R"({"email":"a@example.com","owner":"o",)"
                                                R"("connectedAt":18446744073709551615,"note":1})"),
              fresh);
    // In the array form the two defaulted fields come last, so three elements are enough.
    EXPECT_EQ(testing::read_both<GoogleAccount>(R"(["a@example.com","o",18446744073709551615])"), fresh);
    // For `sealed`, null means the same as a missing key. For `broken` it does not, as the first
    // refusal below shows.
    EXPECT_EQ(
        testing::read_both<GoogleAccount>(
            R"({"email":"a@example.com","owner":"o","connectedAt":18446744073709551615,"sealed":null})"),
        fresh);
    // A bad value is reported before missing fields are looked for: {"connectedAt":-5} also lacks
    // email and owner, yet the number is what gets refused. 18446744073709551616 is 2^64, one too
    // many for an unsigned integer, so it is parsed as a double and shown rounded. The array of
    // two names the full count of 5 although three elements would do.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"broken":null,"connectedAt":1,"email":"e","owner":"o"})",
         "invalid type: null, expected a boolean"},
        {R"({"connectedAt":-5})", "invalid value: integer `-5`, expected u64"},
        {R"({"connectedAt":1.5})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"connectedAt":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"connectedAt":1,"email":"e"})", "missing field `owner`"},
        {R"(["e","o"])", "invalid length 2, expected struct Account with 5 elements"},
    };
    for (const auto& [text, message] : refused) {
        testing::expect_refused<GoogleAccount>(text, message);
    }
}

TEST(CommandResults, PortableAgentsAndPortDetails) {
    PortableAgents agents;
    // The first agent has neither picture nor about and the second has both, so one text shows the
    // keys left out and the keys put in their place before `relay`.
    agents.agents.push_back(
        {PortSource::Installed, "ab", "Scout", std::nullopt, std::nullopt, "wss://r.example"});
    agents.agents.push_back(
        {PortSource::Development, "cd", "Mole", "https://p/1.png", "digs", "wss://r.example"});
    agents.teams.push_back({"t1", "Crew", "Be kind", {{"ab", "Scout", PortSource::Harness}}});
    agents.warnings.push_back("One agent could not be read");
    EXPECT_EQ(
        encode_portable_agents(agents),
        R"({"agents":[{"source":"installed","pubkey":"ab","name":"Scout","relay":"wss://r.example"},)"
        R"({"source":"development","pubkey":"cd","name":"Mole","picture":"https://p/1.png","about":"digs",)"
        R"("relay":"wss://r.example"}],"teams":[{"id":"t1","name":"Crew","instructions":"Be kind",)"
        R"("members":[{"pubkey":"ab","name":"Scout","source":"harness"}]}],)"
        R"("warnings":["One agent could not be read"]})");
    // Empty lists are written as [] and not dropped.
    EXPECT_EQ(encode_portable_agents({}), R"({"agents":[],"teams":[],"warnings":[]})");

    // Both details are optional, so a record with neither is an empty object rather than null.
    EXPECT_EQ(encode_agent_port_details({}), "{}");
    EXPECT_EQ(encode_agent_port_details({std::nullopt, "/work"}), R"({"workspace":"/work"})");
    EXPECT_EQ(encode_agent_port_details({"Be brief", "/work"}),
              R"({"instructions":"Be brief","workspace":"/work"})");
}

TEST(CommandResults, HuddleUpdatesCarryTheirTypeFirst) {
    EXPECT_EQ(encode_huddle_update(HuddleConnected{"room-7", {"Ana", "Bo"}}),
              R"({"type":"connected","room":"room-7","participants":["Ana","Bo"]})");
    // The inner braces are an empty participant list, which must still be written as [].
    EXPECT_EQ(encode_huddle_update(HuddleParticipants{{}}), R"({"type":"participants","participants":[]})");
    EXPECT_EQ(encode_huddle_update(HuddlePresence{true}), R"({"type":"presence","connected":true})");
    // An ending without an error says so with an explicit null; the key stays in both forms.
    EXPECT_EQ(encode_huddle_update(HuddleEnded{}), R"({"type":"ended","error":null})");
    EXPECT_EQ(encode_huddle_update(HuddleEnded{"Connection lost"}),
              R"({"type":"ended","error":"Connection lost"})");
}

// An agent type may be a plain string or an object whose single key is the name and whose value is
// null.
TEST(CommandResults, AgentTypeVariantReadsANameOrAUnitMember) {
    const std::pair<std::string_view, PortSource> accepted[] = {
        {R"("harness")", PortSource::Harness},
        {R"("installed")", PortSource::Installed},
        {R"({"installed":null})", PortSource::Installed},
        {R"({"development":null})", PortSource::Development},
    };
    for (const auto& [text, expected] : accepted) {
        const auto read = read_agent_type_variant(nlohmann::json::parse(text));
        // Stops the test here on a failed read, because the next line dereferences the result.
        ASSERT_TRUE(read.has_value()) << text << ": " << read.error();
        EXPECT_EQ(*read, expected) << text;
    }
    // Names are case-sensitive, and the object form takes nothing but null: even an empty map is
    // refused as a value.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"("Installed")",
         "unknown variant `Installed`, expected one of `harness`, `installed`, `development`"},
        {R"({"installed":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({"installed":{}})", "invalid type: map, expected unit variant"},
    };
    for (const auto& [text, message] : refused) {
        const auto read = read_agent_type_variant(nlohmann::json::parse(text));
        ASSERT_FALSE(read.has_value()) << text;
        EXPECT_EQ(read.error(), message) << text;
    }
}

}  // namespace
}  // namespace zuvo::app::records
