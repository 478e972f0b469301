/*
 * Exercises the command that signs an agent's event and posts it to the relay, from the shape of
 * the request to the ways it can fail. Each test sets up the relay, memberships, credential store
 * or HTTP client, publishes through the fixture's `call`, and compares the JSON answer with what
 * the relay recorded. Several tests keep a running count of requests, since a refusal made on the
 * device must leave that count unchanged. The relay keeps its record for the whole test, so the
 * order of the cases matters to those counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/app_agents/tests/agent_relay_fixture.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::app_agents {
namespace {

using Json = nlohmann::json;
using zuvo::testing::RecordedRequest;
using zuvo::testing::ScriptedReply;

// Where each named header stands among those the client sent, in the order asked for.
std::vector<std::ptrdiff_t> header_positions(const RecordedRequest& request, std::vector<std::string> names) {
    // A missing header is recorded as -1 instead of being skipped, so the result keeps one place
    // per requested name. The first header with that exact spelling counts.
    std::vector<std::ptrdiff_t> positions;
    for (const std::string& name : names) {
        const auto found = std::ranges::find(request.headers, name, &zuvo::testing::HttpHeader::name);
        positions.push_back(found == request.headers.end() ? -1 : found - request.headers.begin());
    }
    return positions;
}

// Rebuilt from the owner's secret and the agent's public key on each call, so comparing it with a
// published tag relies on the same inputs giving the same parts.
Json attestation_tag() {
    return Json(zuvo::testing::owner_attestation_parts(AgentRelayTest::owner_secret(),
                                                       AgentRelayTest::agent_pubkey()));
}

class AgentPublishing : public AgentRelayTest {
protected:
    // The event is passed on untouched, so a test can give an object or the array form, including
    // shapes the command has to refuse.
    Json publish(Json event) {
        return call("app_agent_publish", agent_payload({{"event", std::move(event)}}));
    }

    // The part of the clock below a whole second, without leading zeros: 1,007 ms past the epoch
    // gives "7", not "007".
    std::string milliseconds_of_clock() const {
        const auto since = clock->now().time_since_epoch();
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
    }
};

// The same event is published twice so that the two requests can be compared for what must match
// and what must differ.
TEST_F(AgentPublishing, AnEventIsSignedByTheAgentAndPostedUnderItsOwnAuthorization) {
    const Json event = {{"kind", 9},
                        {"content", "hello"},
                        {"tags", Json::array({Json::array({"h", "room"}), Json::array({"e", "parent"})})}};
    const Json first = publish(event);
    ASSERT_TRUE(first.contains("ok")) << first.dump();
    const Json second = publish(event);
    ASSERT_TRUE(second.contains("ok")) << second.dump();

    const Json& published = first["ok"];
    EXPECT_EQ(published["pubkey"], agent_pubkey());
    EXPECT_EQ(published["kind"], 9);
    EXPECT_EQ(published["content"], "hello");
    EXPECT_EQ(published["created_at"], clock->seconds());
    // Order matters in this comparison: the caller's tags come first and unchanged, then the
    // attestation, then the "ms" tag.
    EXPECT_EQ(published["tags"],
              Json::array({Json::array({"h", "room"}), Json::array({"e", "parent"}), attestation_tag(),
                           Json::array({"ms", milliseconds_of_clock()})}));

    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> judged_authorizations;
    std::vector<std::string> nonces;
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/events");
        // Both travel on one kept connection.
        EXPECT_EQ(request.connection, 1u);
        const auto positions = header_positions(request, {"Content-Type", "Authorization", "x-auth-tag"});
        // Testing only the first position is enough. In a sorted list that starts at 0 or above
        // there is no room for -1, so a missing header such as {3, 4, -1} fails as surely as a
        // wrong order.
        EXPECT_TRUE(positions[0] >= 0 && std::ranges::is_sorted(positions)) << request.headers.size();
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("x-auth-tag"), membership.auth);
        // The body goes to the script as the raw text received, because the authorization has to
        // fit the exact bytes that were sent.
        judged_authorizations.push_back(Json{
            {"authorization", *request.header("Authorization")},
            {"url", https_origin + "/events"},
            {"body", request.body}}.dump());
        // The nonce is the value of the last tag in the decoded authorization.
        nonces.push_back(zuvo::testing::decode_authorization(*request.header("Authorization"))["tags"]
                             .back()[1]
                             .get<std::string>());
    }
    // Parsing and dumping again returns the same bytes only when the body was sent compact and
    // with sorted keys.
    EXPECT_EQ(requests[0].body, Json::parse(requests[0].body).dump());
    EXPECT_EQ(Json::parse(requests[0].body), published);
    // The event, the URL and the standing clock are the same for both requests, so the nonce is
    // what must set their authorizations apart.
    EXPECT_NE(nonces[0], nonces[1]);
    EXPECT_EQ(zuvo::testing::run_node_judge("agent_nip98.mjs", judged_authorizations),
              (std::vector<std::string>{"ok", "ok"}));
    const std::string secret = text::hex_encode(agent_secret().bytes());
    EXPECT_EQ(zuvo::testing::run_node_judge(
                  "agent_events.mjs", {secret + " " + published.dump(), secret + " " + second["ok"].dump()}),
              (std::vector<std::string>{"ok", "ok"}));
}

TEST_F(AgentPublishing, OnlyAnAcceptanceOfThisVeryEventCounts) {
    const std::string refused = "The zuvo refused the agent event: ";
    // Builds the reply from the id in the request just received, because the id is not known until
    // the command has signed the event.
    const auto answering = [](std::uint16_t status, std::function<Json(const std::string&)> body) {
        return [status, body](const RecordedRequest& request) {
            return ScriptedReply::with_body(status, body(Json::parse(request.body)["id"]).dump());
        };
    };
    const auto raw = [](ScriptedReply reply) { return [reply](const RecordedRequest&) { return reply; }; };
    const auto acceptance = [](const std::string& id) { return Json{{"accepted", true}, {"event_id", id}}; };
    const std::string accepted_prefix_of_17_kib(17'000, ' ');
    struct Case {
        const char* name;
        zuvo::testing::RelayResponder responder;
        Json answer_kind;
        std::string text;
    };
    // Success needs status 200 or 202, `accepted` as the boolean true and the id of the event just
    // sent. A refusal quotes the relay's own message if it gave one, and the status otherwise.
    const Case cases[] = {
        {"accepted", answering(200, acceptance), "ok", ""},
        {"202", answering(202, acceptance), "ok", ""},
        {"the string true",
         answering(200,
                   [](const std::string& id) {
                       return Json{{"accepted", "true"}, {"event_id", id}};
                   }),
         "err", refused + "status 200"},
        {"another id",
         answering(200,
                   [](const std::string&) {
                       // An acceptance that names a different event says nothing about this one,
                       // so it is treated as a refusal.
                       return Json{{"accepted", true}, {"event_id", std::string(64, 'f')}};
                   }),
         "err", refused + "status 200"},
        {"no event_id",
         answering(200,
                   [](const std::string&) {
                       return Json{{"accepted", true}};
                   }),
         "err", refused + "status 200"},
        {"refused in words",
         answering(409,
                   [](const std::string&) {
                       // The message is passed on as the relay wrote it, with its angle brackets
                       // unescaped.
                       return Json{{"accepted", false}, {"message", "Duplicate <b>"}};
                   }),
         "err", refused + "Duplicate <b>"},
        {"an empty body", raw(ScriptedReply::with_body(200, "")), "err", refused + "status 200"},
        {"over the judged prefix",
         [](const RecordedRequest& request) {
             // This reply would be a valid acceptance but for its length: the padding carries it
             // past the part of the body that the command judges.
             const Json answer = {{"accepted", true},
                                  {"event_id", Json::parse(request.body)["id"]},
                                  {"padding", std::string(17'000, 'p')}};
             return ScriptedReply::with_body(200, answer.dump());
         },
         "err", refused + "status 200"},
        {"a redirect", raw(ScriptedReply::redirect(301, "/elsewhere")), "err", refused + "status 301"},
        {"a body that stops", raw(ScriptedReply::stall_after_head(R"({"accepted":true,"event_id":"x"})", 5)),
         "err", refused + "status 200"},
        {"a body cut off", raw(ScriptedReply::cut_midway(R"({"accepted":true,"event_id":"x"})", 5)), "err",
         refused + "status 200"},
        {"no answer", raw(ScriptedReply::never_answer()), "err",
         "Agent event unconfirmed; it may or may not have been accepted"},
    };
    // The relay's record is not cleared between cases, so the expected total grows by one with
    // each, whatever the outcome.
    std::size_t sent = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        relay->set_responder(entry.responder);
        const Json answer = publish({{"kind", 7}, {"content", "+"}, {"tags", Json::array()}});
        ASSERT_TRUE(answer.contains(entry.answer_kind)) << answer.dump();
        // The replies that stall or break off still delivered a status, so they read as refusals
        // with status 200. Only the case with no answer at all is reported as unconfirmed, since
        // the event may have arrived.
        if (entry.answer_kind == "err") {
            EXPECT_EQ(answer["err"], entry.text);
        }
        // Exactly one request each: a redirect is not followed, nothing is retried.
        EXPECT_EQ(relay->requests().size(), ++sent);
    }
    for (const RecordedRequest& request : relay->requests()) {
        // The redirect pointed to "/elsewhere", so following it would show up here as another
        // target.
        EXPECT_EQ(request.target, "/events");
    }
}

TEST_F(AgentPublishing, KindsSizesAndTheMillisecondTag) {
    const Json h = Json::array({"h", "room"});
    const std::string kinds =
        "Agents can sign messages, edits, reactions, deletions, notes, channel changes, repositories and "
        "artifacts only";
    const std::string too_large = "Agent event is too large";
    // Makes `count` copies of the smallest useful tag, so the number of tags is tested without
    // nearing the byte limits.
    const auto tags_of = [](std::size_t count) { return Json(std::vector<Json>(count, Json::array({"t"}))); };
    struct Case {
        const char* name;
        Json event;
        std::string failure;
        // The tags expected after the interface's own: the attestation, and an "ms" tag or not.
        bool millisecond_tag = false;
    };
    // Limits are tested at the last accepted value and one past it. A tag's size is the sum of its
    // strings: "a" with 4,095 letters makes 4,096 and passes, one letter more fails. An empty tag
    // falls under the same "too large" answer. The "ms" tag appears for kind 9 with an "h" tag,
    // once even when there are two, but not for kind 45010.
    const Case cases[] = {
        {"kind 1", {{"kind", 1}, {"content", ""}, {"tags", Json::array()}}, kinds},
        {"kind 0", {{"kind", 0}, {"content", ""}, {"tags", Json::array()}}, kinds},
        {"256 tags", {{"kind", 9}, {"content", ""}, {"tags", tags_of(256)}}, ""},
        {"257 tags", {{"kind", 9}, {"content", ""}, {"tags", tags_of(257)}}, too_large},
        {"an empty tag", {{"kind", 9}, {"content", ""}, {"tags", Json::array({Json::array()})}}, too_large},
        {"4,096 bytes in a tag",
         {{"kind", 9}, {"content", ""}, {"tags", Json::array({Json::array({"a", std::string(4095, 'x')})})}},
         ""},
        {"4,097 bytes in a tag",
         {{"kind", 9}, {"content", ""}, {"tags", Json::array({Json::array({"a", std::string(4096, 'x')})})}},
         too_large},
        {"65,536 bytes of content",
         {{"kind", 9}, {"content", std::string(65'536, 'c')}, {"tags", Json::array()}},
         ""},
        {"65,537 bytes of content",
         {{"kind", 9}, {"content", std::string(65'537, 'c')}, {"tags", Json::array()}},
         too_large},
        {"an h tag", {{"kind", 9}, {"content", ""}, {"tags", Json::array({h})}}, "", true},
        {"two h tags", {{"kind", 9}, {"content", ""}, {"tags", Json::array({h, h})}}, "", true},
        {"an h tag on kind 45010", {{"kind", 45010}, {"content", ""}, {"tags", Json::array({h})}}, ""},
        {"no h tag",
         {{"kind", 30023}, {"content", ""}, {"tags", Json::array({Json::array({"d", "article"})})}},
         ""},
        {"the array form", Json::array({5, "", Json::array({Json::array({"e", "x"})})}), ""},
    };
    std::size_t sent = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const Json answer = publish(entry.event);
        if (!entry.failure.empty()) {
            EXPECT_EQ(answer, Json({{"err", entry.failure}}));
            // A refused event never reaches the relay, so the count stays at that of the accepted
            // cases.
            EXPECT_EQ(relay->requests().size(), sent);
            continue;
        }
        // The dump is cut to 200 characters because an answer can carry 65,536 bytes of content.
        ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 200);
        ++sent;
        // In the array form the members go by position: kind, content, tags.
        const Json given = entry.event.is_array() ? entry.event[2] : entry.event["tags"];
        Json expected = given;
        // The attestation is added on top of the caller's tags and does not count towards their
        // limit, so the case with 256 tags is published with 257.
        expected.push_back(attestation_tag());
        if (entry.millisecond_tag) {
            expected.push_back(Json::array({"ms", milliseconds_of_clock()}));
        }
        EXPECT_EQ(answer["ok"]["tags"], expected);
    }
}

TEST_F(AgentPublishing, OnlyALiveMembershipPublishesAndAFailedLookupForgetsTheKey) {
    // This first publication puts the key in the cache; without it the later check that the key is
    // gone would prove nothing.
    ASSERT_TRUE(publish({{"kind", 7}, {"content", "+"}, {"tags", Json::array()}}).contains("ok"));
    const auto cached = [&] {
        return host->key_cache()->with_keys(
            [&](AgentKeyCache::Keys& keys) { return keys.contains(agent_pubkey()); });
    };
    EXPECT_TRUE(cached());
    struct Case {
        const char* name;
        bool deleted;
        bool joining;
        bool deleting;
        bool published;
    };
    // The order is deliberate to keep: "deleted" is the case that drops the cached key, "joining"
    // then shows that a refused lookup does not bring it back. An agent whose deletion is only
    // under way can still publish.
    const Case cases[] = {
        {"deleted", true, false, false, false},
        {"joining", false, true, false, false},
        {"being deleted", false, false, true, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        auto changed = membership;
        changed.deleted = entry.deleted;
        changed.joining = entry.joining;
        changed.deleting = entry.deleting;
        write_memberships({changed});
        const Json answer = publish({{"kind", 7}, {"content", "+"}, {"tags", Json::array()}});
        if (entry.published) {
            EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        } else {
            EXPECT_EQ(answer, Json({{"err", "No such agent on this device"}}));
            EXPECT_FALSE(cached());
        }
    }
    // Plain http is refused as an origin. This event also lacks tags, yet the answer speaks of the
    // origin.
    EXPECT_EQ(call("app_agent_publish", {{"pubkey", agent_pubkey()},
                                         {"relay", "http://127.0.0.1"},
                                         {"event", {{"kind", 7}, {"content", ""}}}}),
              Json({{"err", "Choose a secure zuvo origin without credentials, path or query"}}));
}

TEST_F(AgentPublishing, ABusyCredentialStoreIsTriedFiftyTimesAboutFiveSeconds) {
    credentials->fail(zuvo::testing::AgentCredentials::Call::GetCredential,
                      zuvo::testing::AgentCredentials::Error::EntryBusy);
    // Real time is measured here because the pauses between tries are real and the fixture's clock
    // would not show them.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(publish({{"kind", 7}, {"content", "+"}, {"tags", Json::array()}}),
              Json({{"err", "Credentials are busy; retry after the current operation finishes"}}));
    const auto taken = std::chrono::steady_clock::now() - started;
    // Fifty tries have 49 pauses between them; at 100 ms each that makes 4,900 ms, the least this
    // can take.
    EXPECT_GE(taken, std::chrono::milliseconds(4900));
    const auto calls = credentials->calls();
    EXPECT_EQ(std::ranges::count_if(
                  calls, [](const std::string& call) { return call.starts_with("get_credential "); }),
              50);
    // The secret could not be read, so there was nothing to sign with and no request may have gone
    // out.
    EXPECT_TRUE(relay->requests().empty());
}

TEST_F(AgentPublishing, AClientThatCouldNotBeMadeStaysUnavailable) {
    // The fixture's states are replaced before the first call, keeping the same host but pairing
    // it with a client whose factory fails and counts its runs.
    m_states = std::make_shared<dispatch::ManagedStates>();
    m_states->manage(host);
    int attempts = 0;
    m_states->manage(std::make_shared<AgentHttpClient>(
        [&attempts]() -> std::expected<std::shared_ptr<platform::net::HttpClient>, std::string> {
            ++attempts;
            return std::unexpected(std::string("no transfer thread"));
        }));
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(publish({{"kind", 7}, {"content", "+"}, {"tags", Json::array()}}),
                  Json({{"err", "Agent client unavailable"}}));
    }
    // The second call gets the same error without running the factory again: the failure is
    // remembered for as long as this client object is in use.
    EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace zuvo::app::app_agents
