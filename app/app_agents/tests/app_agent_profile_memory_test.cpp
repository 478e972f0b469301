/*
 * Drives the agent profile and memory commands against a scripted relay, then compares the answer,
 * the requests the relay recorded and the membership list on disk. The helpers and tests share the
 * fixture's clock, membership and secrets, so expected times and tags are derived from those
 * rather than written out. Published events also go to a Node script, which gives a second
 * judgement beside the C++ checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent-controller/records/app_agent_list_file.hpp"
#include "app/app_agents/tests/agent_relay_fixture.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::app_agents {
namespace {

using Json = nlohmann::json;

class AgentProfileAndMemory : public AgentRelayTest {
protected:
    Json publish_profile() { return call("app_agent_publish_profile", agent_payload()); }
    // The entry's time has to be later than `after`: it is the clock's second, or after + 1 where
    // the clock is not yet past `after`.
    Json remember(std::string slug, std::string body, std::uint64_t after) {
        return call("app_agent_remember",
                    agent_payload({{"slug", std::move(slug)}, {"body", std::move(body)}, {"after", after}}));
    }
    // Reads the list file again on each call, so a test sees what the command saved and not the
    // fixture's own `membership` copy.
    agent_controller::records::AppAgent stored() const {
        const auto agents = agent_controller::records::list_app_agents(storage_file);
        EXPECT_TRUE(agents && agents->size() == 1u);
        return agents->front();
    }
    Json event_of(std::size_t request) const { return Json::parse(relay->requests().at(request).body); }
};

TEST_F(AgentProfileAndMemory, AProfileIsPublishedOnceUntilItChanges) {
    EXPECT_EQ(publish_profile(), Json({{"ok", nullptr}}));
    EXPECT_EQ(publish_profile(), Json({{"ok", nullptr}}));
    ASSERT_EQ(relay->requests().size(), 1u);
    const Json first = event_of(0);
    EXPECT_EQ(first["kind"], 0);
    // The content is compared as text, so key order counts: nlohmann::json writes object keys
    // sorted, "bot" before "name".
    EXPECT_EQ(first["content"], R"({"bot":true,"name":"Ada"})");
    // `membership.auth` is itself the JSON text of a tag, so it is parsed before it can stand in
    // the tag list.
    EXPECT_EQ(first["tags"], Json::array({Json::parse(membership.auth)}));
    EXPECT_EQ(first["created_at"], clock->seconds());
    ASSERT_TRUE(stored().profile.has_value());
    EXPECT_EQ(*stored().profile,
              (agent_controller::records::Published{"Ada", std::nullopt, std::nullopt, clock->seconds()}));

    // The clock stands still, yet the next profile is later than the last.
    auto changed = stored();
    // The edit is made on a copy of the stored entry, so the rewritten list still holds the record
    // of the first publication, whose time the next one has to exceed.
    changed.about = "Keeps notes";
    changed.picture = "https://img.example/ada.png";
    write_memberships({changed});
    EXPECT_EQ(publish_profile(), Json({{"ok", nullptr}}));
    ASSERT_EQ(relay->requests().size(), 2u);
    const Json second = event_of(1);
    EXPECT_EQ(second["content"],
              R"({"about":"Keeps notes","bot":true,"name":"Ada","picture":"https://img.example/ada.png"})");
    EXPECT_EQ(second["created_at"], clock->seconds() + 1);
    EXPECT_EQ(stored().profile->created_at, clock->seconds() + 1);
    const std::string secret = text::hex_encode(agent_secret().bytes());
    // Each input line is the agent's secret in hex, a space and the event's JSON; the script
    // answers one "ok" per line.
    EXPECT_EQ(zuvo::testing::run_node_judge("agent_events.mjs",
                                            {secret + " " + first.dump(), secret + " " + second.dump()}),
              (std::vector<std::string>{"ok", "ok"}));
}

TEST_F(AgentProfileAndMemory, TwoPublicationsAtOnceRunOneAfterTheOther) {
    // Each waits in the relay long enough for the other to be started meanwhile.
    relay->set_responder([](const zuvo::testing::RecordedRequest& request) {
        // Without this pause the first publication could finish before the second starts, and the
        // test would no longer show that they wait for each other.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return accepting_reply(request);
    });
    auto commands = dispatcher(agent_relay_command_table);
    std::vector<std::shared_ptr<zuvo::testing::RecordingPage>> pages;
    for (int index = 0; index < 2; ++index) {
        pages.push_back(std::make_shared<zuvo::testing::RecordingPage>());
        auto invocation =
            zuvo::testing::make_call("app_agent_publish_profile", agent_payload(), pages.back());
        ASSERT_TRUE(commands.route_invoke(invocation));
    }
    for (const auto& page : pages) {
        const auto answers = answers_of(*page);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].value, nullptr);
    }
    // Both callers get a success, but the second runs after the first has saved its record, finds
    // the profile unchanged and sends nothing. Running side by side, they would have posted twice.
    EXPECT_EQ(relay->requests().size(), 1u);
}

TEST_F(AgentProfileAndMemory, TheNameRuleHoldsForTheProfile) {
    struct Case {
        std::string name;
        std::optional<std::string> published_name;
    };
    // The limit is 256 bytes, and a line break inside the name is refused. Breaks and spaces at
    // the ends are tolerated, and " Ada\n" is published exactly as stored, not trimmed.
    const Case cases[] = {
        {std::string(257, 'n'), std::nullopt},
        {"Ada\nLovelace", std::nullopt},
        {std::string(256, 'n'), std::string(256, 'n')},
        {" Ada\n", " Ada\n"},
    };
    for (const Case& entry : cases) {
        // Each case starts from the fixture's membership instead of `stored()`, so no publication
        // record from an earlier case is carried over.
        auto changed = membership;
        changed.name = entry.name;
        write_memberships({changed});
        const Json answer = publish_profile();
        if (!entry.published_name) {
            EXPECT_EQ(answer, Json({{"err", "Name the agent in one line"}})) << entry.name;
            continue;
        }
        EXPECT_EQ(answer, Json({{"ok", nullptr}}));
        // The content is a JSON string inside the event, hence the second parse.
        EXPECT_EQ(Json::parse(event_of(relay->requests().size() - 1)["content"].get<std::string>())["name"],
                  *entry.published_name);
    }
}

TEST_F(AgentProfileAndMemory, AMemoryEntryOpensOnlyForTheOwner) {
    // An `after` ahead of the clock forces the other branch of the time rule: the core entry lands
    // 3,601 seconds past the clock, while the first entry, with 0, takes the clock's own second.
    const std::uint64_t hour_ahead = clock->seconds() + 3600;
    const Json entry = remember("mem/notes/today", "Bought \"milk\"", 0);
    ASSERT_TRUE(entry.contains("ok")) << entry.dump();
    EXPECT_EQ(entry["ok"]["created_at"], clock->seconds());
    const Json core = remember("core", "I am Ada", hour_ahead);
    ASSERT_TRUE(core.contains("ok")) << core.dump();
    EXPECT_EQ(core["ok"]["created_at"], hour_ahead + 1);
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Json::parse(requests[0].body), entry["ok"]);
    EXPECT_EQ(requests[1].header("x-auth-tag"), membership.auth);

    const std::string owner = text::hex_encode(owner_secret().bytes());
    // The script receives the owner's secret but not the agent's, together with the address and
    // plain text it should find in the event.
    const Json judged[] = {
        {{"owner", owner},
         {"event", entry["ok"]},
         {"address", "mem/notes/today"},
         {"value", "Bought \"milk\""}},
        {{"owner", owner}, {"event", core["ok"]}, {"address", "core"}, {"value", "I am Ada"}},
    };
    EXPECT_EQ(zuvo::testing::run_node_judge("agent_memory.mjs", {judged[0].dump(), judged[1].dump()}),
              (std::vector<std::string>{"ok", "ok"}));
}

// "mem/" and segments of nine letters up to exactly `size` bytes.
std::string slug_of_size(std::size_t size) {
    std::string slug = "mem/";
    // Stops with 1 to 10 bytes left for the last segment, so a slug never ends in a slash. For 255
    // the loop reaches 254 and one letter follows; for 256, two. `size` must be above 4, or the
    // subtraction below leaves nothing or wraps.
    while (slug.size() + 10 < size) {
        slug += "aaaaaaaaa/";
    }
    slug.append(size - slug.size(), 'a');
    return slug;
}

TEST_F(AgentProfileAndMemory, OnlyCoreAndWellFormedMemorySlugsAreStored) {
    const std::string invalid = "Invalid snapshot memory entry";
    // The longest slug allowed is 255 bytes. Beyond the exact word "core", a slug needs "mem/" and
    // non-empty lower-case segments that do not begin with a hyphen or underscore.
    const std::pair<std::string, bool> cases[] = {
        {"core", true},    {"mem/projects/zuvo", true}, {slug_of_size(255), true}, {slug_of_size(256), false},
        {"mem/", false},   {"mem/Notes", false},        {"mem//a", false},         {"mem/-a", false},
        {"mem/_a", false}, {"notes/a", false},          {"Core", false},
    };
    std::size_t sent = 0;
    for (const auto& [slug, stored] : cases) {
        const Json answer = remember(slug, "v", 0);
        if (stored) {
            EXPECT_TRUE(answer.contains("ok")) << slug << answer.dump();
            ++sent;
        } else {
            EXPECT_EQ(answer, Json({{"err", invalid}})) << slug;
        }
        // Checked after refusals too: a bad slug must be turned down before a request leaves.
        EXPECT_EQ(relay->requests().size(), sent) << slug;
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
