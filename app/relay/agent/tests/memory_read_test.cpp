// The memory read against the loopback relay, over memory events an independent Node program
// signs and seals as the agent: what each page asks for, how the newest version wins, and every
// way the read ends partially or fails.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "app/relay/agent/memory_read.hpp"
#include "core/crypto/keys.hpp"
#include "core/json/json.hpp"
#include "platform/runtime.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/app/relay_fixture.hpp"
#include "testing/manual_clock.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::relay::agent::memory_read_cases {
namespace {

using nlohmann::json;
using zuvo::testing::IdentityFixture;
using zuvo::testing::ScriptedReply;

// The person who reads. SetUp saves this identity, and each order seals to it and names it in its
// "p" tag, so both uses must share the byte.
constexpr std::uint8_t viewer_byte = 5;
const std::string agent_secret_hex(64, '7');

// The public half of agent_secret_hex: 64 sevens in hex are the same 32 bytes of 0x77. Change one
// and the made events no longer come from the agent the reads ask for.
std::string agent_key() {
    return crypto::public_key_hex(std::vector<std::uint8_t>(32, 0x77)).value();
}

// One instruction line for the Node program. The body travels as dumped text to be sealed, while
// the slug is also given beside it, outside the sealed part.
json memory_order(const std::string& slug, std::uint64_t created_at, json body) {
    return {{"make", "event"},
            {"secret", agent_secret_hex},
            {"peer", IdentityFixture::public_key_of(viewer_byte)},
            {"kind", 30174},
            {"created_at", created_at},
            {"tags", json::array({{"p", IdentityFixture::public_key_of(viewer_byte)}})},
            {"plaintext", body.dump()},
            {"slug", slug}};
}

// A null value is the way to say that a slug holds nothing any more; NewestVersionOfEachSlugWins
// relies on this with "mem/b".
json value_order(const std::string& slug, std::uint64_t created_at, json value) {
    return memory_order(slug, created_at, {{"slug", slug}, {"value", std::move(value)}});
}

// Answers come back one per order and in the same order, which the tests need because they pick
// events by their position in the order list.
std::vector<json> made_by_node(const std::vector<json>& orders) {
    std::vector<std::string> lines;
    for (const json& order : orders) {
        lines.push_back(order.dump());
    }
    std::vector<json> events;
    for (const std::string& answer : zuvo::testing::run_node_judge("agent_event_maker.mjs", lines)) {
        events.push_back(json::parse(answer));
    }
    return events;
}

std::string page_of(const std::vector<json>& events) {
    return json(events).dump();
}

class MemoryReadTest : public ::testing::Test {
protected:
    // The identity text is saved before the host is rebuilt, and start_read dereferences that
    // host, so every read runs as the viewer.
    void SetUp() override {
        auto started = zuvo::testing::TestRelay::start();
        ASSERT_TRUE(started) << started.error();
        relay = std::move(*started);
        identity.save_identity_text(IdentityFixture::nsec_of(viewer_byte));
        identity.rebuild_host();
    }

    // Returns a future instead of waiting, so a test can watch requests and move the clock while
    // the read is still under way. The plain read() below blocks for the answer.
    std::future<std::expected<json, std::string>> start_read(std::optional<std::string> slug = std::nullopt,
                                                             std::string agent = agent_key()) {
        MemoryReadContext context{*identity.host,
                                  std::shared_ptr<RelayHttpClient>(zuvo::testing::client_for(*relay)),
                                  runtime.blocking_pool().get_executor(), clock};
        return boost::asio::co_spawn(
            runtime.executor(),
            query_agent_memories(std::move(context), relay->origin(), std::move(agent), std::move(slug)),
            boost::asio::use_future);
    }

    std::expected<json, std::string> read(std::optional<std::string> slug = std::nullopt) {
        return start_read(std::move(slug)).get();
    }

    std::unique_ptr<zuvo::testing::TestRelay> relay;
    IdentityFixture identity;
    std::shared_ptr<zuvo::testing::ManualClock> clock = std::make_shared<zuvo::testing::ManualClock>();
    // Declared last so that it is destroyed first, before the clock, identity and relay that its
    // work uses.
    platform::Runtime runtime{{.asynchronous = 1, .blocking = 2}};
};

// Seven events stay under the page limit of 16, so one request is enough. "mem/a" must give the
// version from 20, not 10. "mem/b" must vanish: its newest version, at 30, is null, and the older
// "hidden" from 25 must not come back in its place.
TEST_F(MemoryReadTest, NewestVersionOfEachSlugWins) {
    const auto events = made_by_node({
        memory_order("core", 5, {{"slug", "core"}, {"profile", "I am the agent"}}),
        value_order("mem/a", 10, "old"),
        value_order("mem/a", 20, "new"),
        value_order("mem/b", 30, nullptr),
        value_order("mem/b", 25, "hidden"),
        value_order("mem/c", 40, "one"),
        value_order("mem/c", 40, "two"),
    });
    relay->enqueue(ScriptedReply::with_body(200, page_of(events)));
    const json answer = read().value();

    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/query");
    // Compared as exact text, so key order and spacing count too. The limit of 16 is the page size
    // the other tests build their pages around.
    EXPECT_EQ(requests[0].body, "[{\"#p\":[\"" + IdentityFixture::public_key_of(viewer_byte) +
                                    "\"],\"authors\":[\"" + agent_key() +
                                    "\"],\"kinds\":[30174],\"limit\":16}]");
    // Both "mem/c" versions are from second 40, and the smaller event id breaks the tie. The ids
    // depend on the sealed content, so the winner is worked out here instead of being written
    // down.
    const json& smaller_id = events[5]["id"] < events[6]["id"] ? events[5] : events[6];
    const json expected = {
        {"entries",
         {{{"body", "I am the agent"}, {"createdAt", 5}, {"eventId", events[0]["id"]}, {"slug", "core"}},
          {{"body", "new"}, {"createdAt", 20}, {"eventId", events[2]["id"]}, {"slug", "mem/a"}},
          {{"body", smaller_id == events[5] ? "one" : "two"},
           {"createdAt", 40},
           {"eventId", smaller_id["id"]},
           {"slug", "mem/c"}}}},
        {"partial", false}};
    EXPECT_EQ(answer, expected);
}

// Of four items only the first is sound. Each bad one is left out without failing the read, and
// the partial flag tells the caller that something was dropped.
TEST_F(MemoryReadTest, RefusedEventsLeaveThePartialFlag) {
    auto events = made_by_node({
        value_order("mem/a", 10, "kept"),
        value_order("mem/b", 10, "forged"),
        value_order("mem/c", 10, "moved"),
    });
    events[1]["content"] = events[0]["content"];  // signature no longer holds
    events[2].erase("sig");
    // The array is joined by hand because 1e400 is beyond the range of a double and could not be
    // dumped from a json value.
    relay->enqueue(ScriptedReply::with_body(
        200, "[" + events[0].dump() + "," + events[1].dump() + "," + events[2].dump() + ",1e400]"));
    const json answer = read().value();
    EXPECT_EQ(answer["partial"], true);
    ASSERT_EQ(answer["entries"].size(), 1u);
    EXPECT_EQ(answer["entries"][0]["body"], "kept");
}

// Being told to slow down (429) is an answer with no entries and the partial flag, while the other
// cases are errors. Seventeen events are one more than the page asked for, and an object in place
// of an array is refused even with status 200.
TEST_F(MemoryReadTest, StatusesAndOversizedPages) {
    const auto seventeen = made_by_node(std::vector<json>(17, value_order("mem/a", 1, "x")));
    const struct {
        ScriptedReply reply;
        std::expected<json, std::string> outcome;
    } cases[] = {
        {ScriptedReply::with_body(429, "{}"), json{{"entries", json::array()}, {"partial", true}}},
        {ScriptedReply::with_body(401, "{}"), std::unexpected(std::string("MemoryDenied"))},
        {ScriptedReply::with_body(403, "{}"), std::unexpected(std::string("MemoryDenied"))},
        {ScriptedReply::with_body(500, "[]"), std::unexpected(std::string("Memory read failed"))},
        {ScriptedReply::with_body(200, page_of(seventeen)),
         std::unexpected(std::string("Memory read failed"))},
        {ScriptedReply::with_body(200, "{\"events\":[]}"),
         std::unexpected(std::string("Memory read failed"))},
    };
    for (const auto& entry : cases) {
        // Each reply is queued just before its own read, so the cases cannot take each other's
        // replies.
        relay->enqueue(entry.reply);
        EXPECT_EQ(read(), entry.outcome) << entry.reply.status << " " << entry.reply.body.substr(0, 40);
    }
}

// Covers three ways for paging to stop: the page limit, a page that repeats, and a page that is
// not full.
TEST_F(MemoryReadTest, PagesFollowTheCursorAndStopAtTheirLimits) {
    std::vector<json> orders;
    // Makes 1024 events, newest first, with times falling from 100000 to 98977. Every slug is
    // different, so no entry is merged away and the final count shows that each page was kept.
    for (std::uint64_t index = 0; index < 64 * 16; ++index) {
        orders.push_back(value_order("mem/e" + std::to_string(index), 100'000 - index, "v"));
    }
    const auto events = made_by_node(orders);
    for (std::size_t page = 0; page < 64; ++page) {
        relay->enqueue(ScriptedReply::with_body(
            200, page_of(std::vector<json>(events.begin() + static_cast<std::ptrdiff_t>(page * 16),
                                           events.begin() + static_cast<std::ptrdiff_t>(page * 16 + 16)))));
    }
    // Would answer a 65th request. The count of 64 below shows that none is sent, and because the
    // last page was still full the answer has to be partial.
    relay->set_default_reply(
        ScriptedReply::with_body(200, page_of(std::vector<json>(events.begin(), events.begin() + 16))));
    const auto started = std::chrono::steady_clock::now();
    const json answer = read().value();
    const auto took = std::chrono::steady_clock::now() - started;
    const auto requests = relay->requests();
    ASSERT_EQ(requests.size(), 64u);
    EXPECT_EQ(answer["partial"], true);
    EXPECT_EQ(answer["entries"].size(), 64u * 16u);
    const json second = json::parse(requests[1].body)[0];
    // The cursor is the last event of the page before: index 15, made at 99985. The id goes along
    // with the time to mark the exact place among events of the same second.
    EXPECT_EQ(second["until"], events[15]["created_at"]);
    EXPECT_EQ(second["before_id"], events[15]["id"]);
    RecordProperty("sixty_four_page_read_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    // Every request now gets the same full page. The second one brings nothing new, so the read
    // must stop there instead of running on to 64 pages.
    relay->set_default_reply(
        ScriptedReply::with_body(200, page_of(std::vector<json>(events.begin(), events.begin() + 16))));
    const std::size_t before = relay->requests().size();
    const json repeated = read().value();
    EXPECT_EQ(relay->requests().size() - before, 2u) << "a repeated full page ends the read";
    EXPECT_EQ(repeated["partial"], true);
    EXPECT_EQ(repeated["entries"].size(), 16u);

    // Fifteen events are one short of a full page, which means the relay has no more: one request
    // and a complete answer.
    relay->set_default_reply(
        ScriptedReply::with_body(200, page_of(std::vector<json>(events.begin(), events.begin() + 15))));
    const std::size_t before_short = relay->requests().size();
    EXPECT_EQ(read().value()["partial"], false);
    EXPECT_EQ(relay->requests().size() - before_short, 1u);
}

// The relay answers with both slugs although one was asked for, so the read has to drop "mem/b"
// itself and not lean on the relay's filtering.
TEST_F(MemoryReadTest, OneSlugIsAskedForByItsAddressAndKeptAlone) {
    const auto events = made_by_node({value_order("mem/a", 10, "wanted"), value_order("mem/b", 11, "other")});
    relay->enqueue(ScriptedReply::with_body(200, page_of(events)));
    const json answer = read("mem/a").value();
    ASSERT_EQ(answer["entries"].size(), 1u);
    EXPECT_EQ(answer["entries"][0]["slug"], "mem/a");
    const json filter = json::parse(relay->requests().back().body)[0];
    EXPECT_EQ(filter["#d"], json::array({events[0]["tags"][0][1]}));

    // No reply is queued for these reads; the target is refused by its form, for an empty part
    // after a slash or a capital letter.
    for (const char* refused : {"mem/", "mem//a", "Core", "mem/A"}) {
        EXPECT_EQ(read(refused).error(), "Invalid memory target") << refused;
    }
    // The viewer's own key is refused as the agent, and so is a key of the right length in capital
    // letters.
    EXPECT_EQ(start_read(std::nullopt, IdentityFixture::public_key_of(viewer_byte)).get().error(),
              "Invalid memory target");
    EXPECT_EQ(start_read(std::nullopt, std::string(64, 'A')).get().error(), "Invalid memory target");
}

TEST_F(MemoryReadTest, TheDeadlineAnswersWithWhatWasRead) {
    std::vector<json> orders;
    // Exactly 16 events make a full first page, which forces a second request, the one that never
    // gets an answer.
    for (std::uint64_t index = 0; index < 16; ++index) {
        orders.push_back(value_order("mem/d" + std::to_string(index), 500 - index, "v"));
    }
    relay->enqueue(ScriptedReply::with_body(200, page_of(made_by_node(orders))));
    relay->set_default_reply(ScriptedReply::never_answer());
    auto reading = start_read();
    // The clock may move only once the second request has arrived. Moved earlier, the deadline
    // could pass before the first page was read, and the 16 entries would be missing.
    ASSERT_EQ(relay->wait_for_requests(2, std::chrono::seconds(10)).size(), 2u);
    clock->advance(std::chrono::seconds(9));
    // Real time, unlike the nine seconds on the manual clock: if the deadline does not fire, the
    // test fails here instead of blocking in get().
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const json answer = reading.get().value();
    EXPECT_EQ(answer["partial"], true);
    EXPECT_EQ(answer["entries"].size(), 16u);
}

}  // namespace
}  // namespace zuvo::app::relay::agent::memory_read_cases
