// Ingest into a real file: once per partition, under the revision, within the agent's quarter and
// the whole budget, oldest out first; usage seeded and shrunk from outside with Python's sqlite3.
#include <gtest/gtest.h>

#include "app/archive/archive_ingest.hpp"
#include "app/archive/archive_partitions.hpp"
#include "app/archive/tests/archive_store_fixture.hpp"

namespace zuvo::app::archive {
namespace {

using Json = nlohmann::json;

// Feeds single events to archive_ingest and compares the rows and usage totals left in the
// database. Large stores are imitated by seeding rows from outside whose bytes column claims a
// size, so budgets of many megabytes are reached with tiny envelopes. The insert and delete
// triggers turn those claims into usage, which the ingest then weighs against the agent's share
// and the subscription's whole budget. The partition has to exist before the first ingest, so the
// fixture's SetUp creates it, and tests that use further partitions create them first.
constexpr std::int64_t agent_observer_budget = 134'217'728;

class ArchiveIngest : public ArchiveStoreTest {
protected:
    void SetUp() override {
        ArchiveStoreTest::SetUp();
        ASSERT_TRUE(archive_ensure_partition(*store, viewer_key, relay_community));
    }

    std::expected<void, std::string> ingest(const crypto::AgentEvent& event, std::int64_t revision = 0,
                                            const std::string& viewer = viewer_key,
                                            const std::string& community = relay_community) {
        return archive_ingest(*store, viewer, community, event, revision, fixed_now);
    }
    // Events stored from outside: `bytes` says how much each claims, whatever its envelope.
    void seed(const std::string& agent, std::uint16_t kind, const std::vector<std::int64_t>& sizes) {
        // The rows go straight into the table and past the ingest, so seeding can push usage over
        // a budget without evicting anything; only the next ingest does that. Ids count on across
        // calls, seed0, seed1 and so on, which lets a test name the rows it expects to survive.
        std::vector<std::string> statements;
        for (const std::int64_t size : sizes) {
            statements.push_back(
                "INSERT INTO archive_events (viewer, community, subscription, id, agent, kind, created, "
                "received, "
                "bytes, envelope) VALUES ('" +
                viewer_key + "', '" + relay_community + "', '" + std::string(subscription_of_kind(kind)) +
                "', 'seed" + std::to_string(m_seeded++) + "', '" + agent + "', " + std::to_string(kind) +
                ", " + std::to_string(fixed_now) + ", 1, " + std::to_string(size) + ", '{}')");
        }
        run_outside(statements);
    }
    [[nodiscard]] Json stored_ids() const { return rows("SELECT id FROM archive_events ORDER BY seq"); }
    // An empty agent asks for the row that adds up every agent of the subscription.
    [[nodiscard]] std::int64_t usage(const std::string& agent, std::string_view subscription = "observer") {
        return *archive_usage_bytes(*store, viewer_key, relay_community, subscription, agent);
    }

private:
    int m_seeded = 0;
};

TEST_F(ArchiveIngest, AnEventIsStoredOncePerPartitionWithItsEnvelopeAndArrival) {
    const auto event = archived_event(1, agent_key(7), observer_kind, fixed_now - 1, 800);
    std::string envelope;
    crypto::encode_agent_event(event, envelope);
    ASSERT_TRUE(ingest(event));
    // A repeat succeeds but adds neither a row nor usage, which the count of 3 and the single
    // envelope size below confirm.
    ASSERT_TRUE(ingest(event));
    ASSERT_TRUE(archive_ensure_partition(*store, other_viewer_key, relay_community));
    ASSERT_TRUE(archive_ensure_partition(*store, viewer_key, "https://other.example"));
    ASSERT_TRUE(ingest(event, 0, other_viewer_key));
    ASSERT_TRUE(ingest(event, 0, viewer_key, "https://other.example"));
    EXPECT_EQ(rows("SELECT viewer, community, subscription, id, agent, kind, created, received, bytes, "
                   "envelope FROM "
                   "archive_events WHERE viewer = '" +
                   viewer_key + "' AND community = '" + relay_community + "'"),
              Json::array({{viewer_key, relay_community, "observer", event.id, event.pubkey, observer_kind,
                            fixed_now - 1, fixed_now, envelope.size(), envelope}}));
    EXPECT_EQ(event_count(), 3);
    EXPECT_EQ(usage(agent_key(7)), static_cast<std::int64_t>(envelope.size()));
    EXPECT_EQ(usage(""), static_cast<std::int64_t>(envelope.size()));
    EXPECT_EQ(*archive_usage_bytes(*store, other_viewer_key, relay_community, "observer", ""),
              static_cast<std::int64_t>(envelope.size()));
}

TEST_F(ArchiveIngest, ADisabledSubscriptionStoresNothingAndAStaleRevisionIsRefusedFirst) {
    ASSERT_TRUE(archive_configure(*store, viewer_key, relay_community, {false, true, 30, 0}, fixed_now));
    // With observer turned off, this ingest still reports success; only the missing row shows that
    // nothing was kept. The configure call before it moved the revision from 0 to 1, so both
    // ingests carry 1.
    ASSERT_TRUE(ingest(archived_event(1, agent_key(1), observer_kind, fixed_now), 1));
    ASSERT_TRUE(ingest(archived_event(2, agent_key(1), metrics_kind, fixed_now), 1));
    EXPECT_EQ(rows("SELECT subscription FROM archive_events"), Json::parse(R"([["metrics"]])"));
    for (const std::uint16_t kind : {observer_kind, metrics_kind}) {
        // The observer kind is still disabled here, yet it gets the revision error and not a quiet
        // success, so the revision is checked before the enabled flag.
        EXPECT_EQ(ingest(archived_event(3, agent_key(1), kind, fixed_now), 0).error(),
                  "Archive revision changed");
    }
    ASSERT_TRUE(archive_clear(*store, viewer_key, relay_community, std::nullopt));
    // The clear moved the revision to 2, which makes 1 stale in turn. An ingest begun before a
    // clear therefore cannot put events back after it.
    EXPECT_EQ(ingest(archived_event(4, agent_key(1), metrics_kind, fixed_now), 1).error(),
              "Archive revision changed");
    EXPECT_EQ(event_count(), 0);
}

TEST_F(ArchiveIngest, AnAgentAtItsBudgetIsKeptAndOneByteOverLosesItsOldestEventsOnly) {
    const auto event = archived_event(1, agent_key(1), observer_kind, fixed_now);
    const std::int64_t size = envelope_size(event);
    const std::int64_t share = 33'554'432;
    seed(agent_key(2), observer_kind, {share});
    // Four shares of 33,554,432 make exactly 134,217,728. The last seed leaves out the size of the
    // real event, so ingesting that event lands on the budget to the byte and nothing may go.
    seed(agent_key(1), observer_kind, {share, share, share, share - size});
    seed(agent_key(1), metrics_kind, {share});
    ASSERT_TRUE(ingest(event));
    EXPECT_EQ(usage(agent_key(1)), agent_observer_budget);
    EXPECT_EQ(event_count(), 7);

    // One byte over: the agent's oldest observer event goes, no other agent's, no other kind's.
    seed(agent_key(1), observer_kind, {1});
    ASSERT_TRUE(ingest(archived_event(2, agent_key(1), observer_kind, fixed_now)));
    const auto second = archived_event(2, agent_key(1), observer_kind, fixed_now);
    // The same event a second time must not evict again, although usage was over budget when it
    // first came in.
    ASSERT_TRUE(ingest(second));
    EXPECT_EQ(
        stored_ids(),
        Json::array(
            {{"seed0"}, {"seed2"}, {"seed3"}, {"seed4"}, {"seed5"}, {event.id}, {"seed6"}, {second.id}}));
    // Before eviction the agent had the budget plus 1 plus size. Dropping seed1 takes off one
    // whole share, which leaves 3 * share + 1 + size and ends the eviction after a single row.
    EXPECT_EQ(usage(agent_key(1)), 3 * share + 1 + size);
    EXPECT_EQ(usage(agent_key(2)), share);
    EXPECT_EQ(usage(agent_key(1), "metrics"), share);
}

TEST_F(ArchiveIngest, AWholeBudgetOverItsLimitLosesTheOldestEventsOfTheKindOfAnyAgent) {
    // A budget shrunk from outside: 500 bytes an agent, 2,000 in all.
    run_outside({"UPDATE archive_subscriptions SET budget = 2000 WHERE name = 'observer'"});
    seed(agent_key(2), observer_kind, {400});
    seed(agent_key(3), observer_kind, {400});
    seed(agent_key(2), observer_kind, {400});
    seed(agent_key(1), metrics_kind, {5000});
    seed(agent_key(4), observer_kind, {400});
    auto event = archived_event(1, agent_key(1), observer_kind, fixed_now);
    // Pads the envelope to 450 bytes, below the agent's 500, so that only the whole budget can
    // force an eviction. The envelope must start out shorter than 450, or the cast would turn a
    // negative difference into a huge length.
    event.content.append(static_cast<std::size_t>(450 - envelope_size(event)), 'x');
    ASSERT_TRUE(ingest(event));
    // Observer usage would be 4 * 400 + 450 = 2,050, so seed0 goes and 1,650 stays. Agent 2 stood
    // at 800, over its own 500, but an ingest for agent 1 does not trim it for that. The 5,000
    // metrics bytes count towards neither limit.
    EXPECT_EQ(stored_ids(), Json::array({{"seed1"}, {"seed2"}, {"seed3"}, {"seed4"}, {event.id}}));
    EXPECT_EQ(usage(""), 1650);
    EXPECT_EQ(usage(agent_key(2)), 400);
    EXPECT_EQ(usage("", "metrics"), 5000);
}

TEST_F(ArchiveIngest, UsageClaimingMoreThanTheEventsHoldRefusesTheIngestAndChangesNothing) {
    seed(agent_key(1), observer_kind, {1000});
    // One byte more than the agent's events could ever make up, with the new one among them.
    run_outside({"UPDATE archive_usage SET bytes = bytes + " + std::to_string(agent_observer_budget + 1) +
                 " WHERE agent = '" + agent_key(1) + "'"});
    // Even with every event of the agent deleted, the new one included, usage would stay one byte
    // over the budget, so eviction can never reach its goal and has to give up.
    const auto refused = ingest(archived_event(1, agent_key(1), observer_kind, fixed_now));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Archive usage mismatch");
    EXPECT_EQ(stored_ids(), Json::parse(R"([["seed0"]])"));
    // The figure is the seeded 1,000 plus the budget plus 1. Finding it unchanged, with seed0
    // still there and no transaction open, shows that the attempt was rolled back as a whole.
    EXPECT_EQ(usage(agent_key(1)), agent_observer_budget + 1001);
    EXPECT_EQ(usage(""), 1000);
    EXPECT_FALSE(store->connection.in_transaction());
}

}  // namespace
}  // namespace zuvo::app::archive
