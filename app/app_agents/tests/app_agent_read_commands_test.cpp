/*
 * Drives three agent commands against a scripted relay and checks both the JSON answer and the
 * requests the relay recorded. A test sets or queues a reply, calls a fixture helper and then
 * reads relay->requests(), so the order of calls decides which recorded request belongs to which
 * case. Authorization values are not compared as text: they go to Node scripts together with the
 * URL they were made for, and the expected result is one "ok" per input. The git command is tested
 * without a reply, because it answers without sending a request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_agents/tests/agent_relay_fixture.hpp"
#include "core/text/base64.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::app_agents {
namespace {

using Json = nlohmann::json;
using zuvo::testing::RecordedRequest;
using zuvo::testing::ScriptedReply;

class AgentReading : public AgentRelayTest {
protected:
    void SetUp() override {
        AgentRelayTest::SetUp();
        // A fatal assertion inside the base SetUp returns here instead of ending the test, so the
        // relay can still be null at this point.
        if (relay) {
            relay->set_responder(nullptr);
        }
    }
    Json query(Json filters) {
        return call("app_agent_query", agent_payload({{"filters", std::move(filters)}}));
    }
    Json search(std::string text, Json limit) {
        return call("app_agent_search_profiles",
                    agent_payload({{"query", std::move(text)}, {"limit", std::move(limit)}}));
    }
    Json git_auth(std::string owner, std::string repository) {
        return call("app_agent_git_auth",
                    agent_payload({{"owner", std::move(owner)}, {"repo", std::move(repository)}}));
    }
};

// A JSON string whose whole text is exactly `size` bytes.
std::string json_text_of_size(std::size_t size) {
    // The two quotes count towards the size, so a size of 5 gives three letters. The size must be
    // at least 2, since a smaller one would wrap around in the unsigned subtraction.
    return "\"" + std::string(size - 2, 'a') + "\"";
}

TEST_F(AgentReading, AQueryCarriesOneToEightFiltersInTheirOrder) {
    const Json filter = {{"kinds", {1}}};
    // Zero and nine lie just outside the accepted range of one to eight. A count of zero gives an
    // empty array, not a missing "filters" member.
    for (const std::size_t count : {0u, 9u}) {
        const Json payload = {{"pubkey", std::string(64, 'e')},
                              {"relay", https_origin},
                              {"filters", std::vector<Json>(count, filter)}};
        EXPECT_EQ(call("app_agent_query", payload), Json({{"err", "Agents read with one to eight filters"}}))
            << count;
    }
    // Both counts must be refused before anything goes out to the relay.
    EXPECT_TRUE(relay->requests().empty());

    // One default reply serves the three queries below, which cover the lower bound, the upper
    // bound and two different filters.
    relay->set_default_reply(ScriptedReply::with_body(200, "[]"));
    EXPECT_EQ(query({filter}), Json({{"ok", Json::array()}}));
    EXPECT_EQ(query(std::vector<Json>(8, filter)), Json({{"ok", Json::array()}}));
    EXPECT_EQ(query({{{"kinds", {1}}, {"authors", {"x"}}}, {{"#h", {"room"}}}}),
              Json({{"ok", Json::array()}}));
    const auto requests = relay->requests();
    // Fatal on a mismatch, because the checks below index the first three requests.
    ASSERT_EQ(requests.size(), 3u);
    std::string eight = "[";
    for (int index = 0; index < 8; ++index) {
        eight += std::string(index == 0 ? "" : ",") + R"({"kinds":[1]})";
    }
    EXPECT_EQ(requests[0].body, R"([{"kinds":[1]}])");
    EXPECT_EQ(requests[1].body, eight + "]");
    // The first filter was given with "kinds" before "authors", but nlohmann::json sorts object
    // keys when it writes them. The order of the filters in the array is kept.
    EXPECT_EQ(requests[2].body, R"([{"authors":["x"],"kinds":[1]},{"#h":["room"]}])");
    std::vector<std::string> judged;
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/query");
        EXPECT_EQ(request.header("x-auth-tag"), membership.auth);
        // The judge gets the body exactly as the relay recorded it, so the authorization is
        // checked against the text that was really sent.
        judged.push_back(Json{
            {"authorization", *request.header("Authorization")},
            {"url", https_origin + "/query"},
            {"body",
             request.body}}.dump());
    }
    EXPECT_EQ(zuvo::testing::run_node_judge("agent_nip98.mjs", judged),
              (std::vector<std::string>{"ok", "ok", "ok"}));
}

TEST_F(AgentReading, AQueryAnswerIsHandedOnOrRefused) {
    const std::string refused = "The zuvo refused the agent read: ";
    // The cap is 8 * 1024 * 1024 bytes and applies to the raw body, quotes included: 8'388'606
    // letters plus two quotes just fit.
    const std::string largest = json_text_of_size(8'388'608);
    struct Case {
        const char* name;
        ScriptedReply reply;
        Json answer;
    };
    // White space after the value is accepted, while other text after it is refused. The cases
    // over the cap add one space, which would still be valid JSON, so only the size can be the
    // reason for the error. The chunked one has no Content-Length to go by, so the limit must also
    // hold while the body is being read.
    const Case cases[] = {
        {"an array and white space",
         ScriptedReply::with_body(200, "[1,{\"b\":2,\"a\":1}] \n"),
         {{"ok", {1, {{"a", 1}, {"b", 2}}}}}},
        {"more after the value", ScriptedReply::with_body(200, "[1] x"), {{"err", "Invalid agent read"}}},
        {"not found",
         ScriptedReply::with_body(404, R"({"error":"No such thing"})"),
         {{"err", refused + "No such thing"}}},
        {"a redirect", ScriptedReply::redirect(301, "/elsewhere"), {{"err", refused + "status 301"}}},
        {"exactly the cap",
         ScriptedReply::with_body(200, largest),
         {{"ok", std::string(largest.size() - 2, 'a')}}},
        {"a byte over the cap",
         ScriptedReply::with_body(200, largest + " "),
         {{"err", "Agent response is too large"}}},
        {"a byte over the cap, chunked",
         ScriptedReply::chunked(200, largest + " ", 1'000'000),
         {{"err", "Agent response is too large"}}},
        {"a body cut off", ScriptedReply::cut_midway("[1,2,3]", 3), {{"err", "Agent request failed"}}},
        {"no answer", ScriptedReply::never_answer(), {{"err", "Agent read failed"}}},
    };
    std::size_t sent = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        relay->enqueue(entry.reply);
        // The outer braces make the array of filters and the next pair makes one object, so this
        // sends [{"kinds":[1]}].
        EXPECT_EQ(query({{{"kinds", {1}}}}), entry.answer);
        // Exactly one more request per case shows that the redirect is not followed and that
        // failed reads are not repeated.
        EXPECT_EQ(relay->requests().size(), ++sent);
    }
}

TEST_F(AgentReading, AProfileSearchWithoutSearchIsNull) {
    const std::string refused = "The zuvo refused the profile search: ";
    struct Case {
        const char* name;
        ScriptedReply reply;
        Json answer;
    };
    // A 404 or 405 counts as a successful answer of null, whatever its body holds. Other failing
    // statuses become errors that quote "message" or "error" from a JSON body, or fall back to the
    // status number when the body is not JSON.
    const Case cases[] = {
        {"found",
         ScriptedReply::with_body(200, R"({"profiles":[]})"),
         {{"ok", {{"profiles", Json::array()}}}}},
        {"404", ScriptedReply::with_body(404, "not here", "text/plain"), {{"ok", nullptr}}},
        {"405", ScriptedReply::with_body(405, ""), {{"ok", nullptr}}},
        {"403 in words",
         ScriptedReply::with_body(403, R"({"message":"Members only"})"),
         {{"err", refused + "Members only"}}},
        {"500 in words",
         ScriptedReply::with_body(500, R"({"error":"Index down"})"),
         {{"err", refused + "Index down"}}},
        {"500 without JSON",
         ScriptedReply::with_body(500, "oops", "text/plain"),
         {{"err", refused + "status 500"}}},
        {"not one value", ScriptedReply::with_body(200, "{} {}"), {{"err", "Invalid profile search"}}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        relay->enqueue(entry.reply);
        EXPECT_EQ(search("ad", 0), entry.answer);
    }
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    // The cases all send the same search, so looking at the first request is enough. The limit of
    // 0 must arrive as 0, neither dropped nor replaced by a default.
    EXPECT_EQ(requests[0].target, "/profiles/search");
    EXPECT_EQ(requests[0].body, R"({"limit":0,"query":"ad"})");
    const Json judged = {{"authorization", *requests[0].header("Authorization")},
                         {"url", https_origin + "/profiles/search"},
                         {"body", requests[0].body}};
    EXPECT_EQ(zuvo::testing::run_node_judge("agent_nip98.mjs", {judged.dump()}),
              std::vector<std::string>{"ok"});
}

TEST_F(AgentReading, AGitHeaderIsTheAgentsSignedReadOfOneRepository) {
    const std::string owner(64, 'b');
    const Json answer = git_auth(owner, "my-repo.v2");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const std::string url = https_origin + "/git/" + owner + "/my-repo.v2.git";
    EXPECT_EQ(answer["ok"]["url"], url);
    // Comparing the whole text pins the answer to exactly these two members; an additional one
    // would make it differ. The header is copied from the answer itself, as its content is checked
    // further down.
    EXPECT_EQ(answer["ok"].dump(), Json({{"header", answer["ok"]["header"]}, {"url", url}}).dump());
    const std::string header = answer["ok"]["header"];
    const std::string prefix = "Authorization: Nostr ";
    ASSERT_TRUE(header.starts_with(prefix));
    const std::string token = header.substr(prefix.size());
    const auto decoded = text::base64_decode(token);
    ASSERT_TRUE(decoded.has_value());
    const std::string event_text(decoded->begin(), decoded->end());
    // Holds only if the event was written compactly with sorted keys, because dump writes a parsed
    // object that way.
    EXPECT_EQ(event_text, Json::parse(event_text).dump());
    // The membership keeps its authorization as JSON text. It is parsed so that the script
    // receives a JSON value and not a quoted string.
    const Json attestation = Json::parse(membership.auth);
    const Json judged = {
        {"token", token}, {"url", url}, {"pubkey", agent_pubkey()}, {"attestation", attestation}};
    EXPECT_EQ(zuvo::testing::run_node_judge("git_authorization.mjs", {judged.dump()}),
              std::vector<std::string>{"ok"});
    EXPECT_TRUE(relay->requests().empty());
}

TEST_F(AgentReading, RepositoryNamesAndOwnersAreChecked) {
    const std::string owner(64, 'c');
    struct Case {
        std::string owner;
        std::string repository;
        bool accepted;
    };
    // Repository names run from 1 to 64 characters, and owners are exactly 64 lowercase hex
    // digits. The owner ending in "g" has the right length, so only that character can cause its
    // refusal. A single dot inside a name passes, but a leading or doubled one does not.
    const Case cases[] = {
        {owner, "a.b", true},
        {owner, "a_b-c", true},
        {owner, std::string(64, 'r'), true},
        {owner, "repo.git", true},
        {owner, ".", false},
        {owner, ".hidden", false},
        {owner, "a..b", false},
        {owner, "", false},
        {owner, "a b", false},
        {owner, "a/b", false},
        {owner, std::string(65, 'r'), false},
        {std::string(64, 'C'), "repo", false},
        {std::string(63, 'c'), "repo", false},
        {std::string(65, 'c'), "repo", false},
        {std::string(63, 'c') + "g", "repo", false},
        {"", "", false},
    };
    for (const Case& entry : cases) {
        const Json answer = git_auth(entry.owner, entry.repository);
        if (entry.accepted) {
            // Fatal, because the next check reads "ok" from a const value, where the key has to
            // exist.
            ASSERT_TRUE(answer.contains("ok")) << entry.repository << answer.dump();
            // The suffix is added even to a name that already ends in it, so "repo.git" gives
            // "repo.git.git".
            EXPECT_EQ(answer["ok"]["url"],
                      https_origin + "/git/" + entry.owner + "/" + entry.repository + ".git");
        } else {
            EXPECT_EQ(answer, Json({{"err", "Invalid repository"}}))
                << entry.owner << " " << entry.repository;
        }
    }
    // Owner and repository are valid here, which leaves the stored authorization as the cause of
    // the error. The last two texts parse as JSON but have the wrong shape, so parsing alone is
    // not enough to be accepted.
    for (const std::string auth : {"", "not json", R"(["auth",1])", R"({"auth":"x"})"}) {
        auto changed = membership;
        changed.auth = auth;
        write_memberships({changed});
        EXPECT_EQ(git_auth(owner, "repo"), Json({{"err", "Invalid owner authorization"}})) << auth;
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
