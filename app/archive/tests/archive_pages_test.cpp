// Pages of a real file: 100 rows at a time below a cursor, newest first, within retention by
// SQLite's own clock, and the list of agents.
#include <gtest/gtest.h>

#include <chrono>

#include "app/archive/archive_ingest.hpp"
#include "app/archive/archive_pages.hpp"
#include "app/archive/archive_partitions.hpp"
#include "app/archive/tests/archive_store_fixture.hpp"

namespace zuvo::app::archive {
namespace {

using Json = nlohmann::json;

// Fills one partition through the ingest, or by direct SQL where hundreds of agents are needed,
// and reads it back with archive_read_page and archive_list_agents. Pages are followed by seq, the
// insertion number: a caller passes the lowest seq it has seen as the next cursor. Retention is
// measured by the database's own clock, so events here are created at the real time, while their
// arrival is the fixture's fixed time. Ingests, clears and configures share the partition's
// revision, which each page reports.
const std::string invalid_page = "Invalid archive page";

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ArchivePages : public ArchiveStoreTest {
protected:
    void SetUp() override {
        ArchiveStoreTest::SetUp();
        ASSERT_TRUE(archive_ensure_partition(*store, viewer_key, relay_community));
    }

    // Reads the current revision for each event, so that ingesting still works after a clear has
    // moved it on.
    void ingest(unsigned number, const std::string& agent, std::uint16_t kind, std::int64_t created) {
        const auto revision = archive_revision(*store, viewer_key, relay_community);
        ASSERT_TRUE(archive_ingest(*store, viewer_key, relay_community,
                                   archived_event(number, agent, kind, created), *revision, fixed_now));
    }
    std::expected<ArchivePage, std::string> page(std::uint16_t kind,
                                                 std::optional<std::string> agent = std::nullopt,
                                                 std::optional<std::int64_t> before = std::nullopt) {
        return archive_read_page(*store, viewer_key, relay_community, kind, agent, before);
    }
    static std::vector<std::int64_t> seqs_of(const ArchivePage& read) {
        std::vector<std::int64_t> seqs;
        for (const ArchiveRow& row : read.rows) {
            seqs.push_back(row.seq);
        }
        return seqs;
    }
};

// Both ends are included, so descending(250, 151) has 100 entries.
std::vector<std::int64_t> descending(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> seqs;
    for (std::int64_t seq = from; seq >= to; --seq) {
        seqs.push_back(seq);
    }
    return seqs;
}

TEST_F(ArchivePages, TwoHundredAndFiftyEventsComeInPagesOfAHundredNewestFirst) {
    const std::int64_t now = seconds_now();
    // The store is new, so each event's seq equals its number, and the expected pages can be
    // written as plain ranges.
    for (unsigned number = 1; number <= 250; ++number) {
        ingest(number, agent_key(number % 3), observer_kind, now);
    }
    ingest(251, agent_key(1), metrics_kind, now);
    const auto first = page(observer_kind);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(seqs_of(*first), descending(250, 151));
    EXPECT_EQ(first->rows.front().received, fixed_now);
    std::string envelope;
    crypto::encode_agent_event(archived_event(250, agent_key(250 % 3), observer_kind, now), envelope);
    EXPECT_EQ(first->rows.front().envelope, envelope);
    // The cursor itself is excluded: with 151 the page starts at 150. Passing on the last seq of a
    // page thus neither repeats nor skips a row, and a cursor of 1 gives an empty page, not an
    // error.
    EXPECT_EQ(seqs_of(*page(observer_kind, std::nullopt, 151)), descending(150, 51));
    EXPECT_EQ(seqs_of(*page(observer_kind, std::nullopt, 51)), descending(50, 1));
    EXPECT_EQ(seqs_of(*page(observer_kind, std::nullopt, 1)), std::vector<std::int64_t>{});
    EXPECT_EQ(seqs_of(*page(metrics_kind)), std::vector<std::int64_t>{251});

    // One agent's page reads only its events; another form of its key finds nothing.
    EXPECT_EQ(seqs_of(*page(observer_kind, agent_key(1), 20)),
              (std::vector<std::int64_t>{19, 16, 13, 10, 7, 4, 1}));
    std::string upper = agent_key(1);
    upper[63] = 'A';
    upper[62] = 'F';
    // Uppercase hex digits pass the check of the key's form, so this is an empty page and not a
    // refusal. The stored keys are compared as exact text.
    EXPECT_EQ(page(observer_kind, upper)->rows.size(), 0u);
}

TEST_F(ArchivePages, KindsAgentsAndCursorsOutsideTheirFormsAreRefused) {
    struct Case {
        std::uint16_t kind;
        std::optional<std::string> agent;
        std::optional<std::int64_t> before;
        std::string text;
    };
    // Each row breaks one rule and keeps the rest valid: the kind, a cursor below 1, or an agent
    // that is not 64 hex digits. The 64-character key ending in g shows that the characters are
    // checked as well as the length.
    const std::vector<Case> cases = {
        {1, std::nullopt, std::nullopt, "Unsupported archive kind"},
        {24201, agent_key(1), 5, "Unsupported archive kind"},
        {observer_kind, std::nullopt, 0, invalid_page},
        {metrics_kind, std::nullopt, -5, invalid_page},
        {observer_kind, std::string(63, 'a'), std::nullopt, invalid_page},
        {observer_kind, std::string(65, 'a'), std::nullopt, invalid_page},
        {observer_kind, std::string(63, 'a') + "g", std::nullopt, invalid_page},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(page(each.kind, each.agent, each.before).error(), each.text) << each.kind;
    }
    // The lowest cursor allowed, together with an all-uppercase key, marks the accepted side of
    // the same limits.
    EXPECT_TRUE(page(observer_kind, std::string(64, 'F'), 1));
}

TEST_F(ArchivePages, EventsPastRetentionBySqlitesClockAreNotShownBeforeExpiry) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt starts from an empty partition, so the count of 2 below holds whichever
        // attempt succeeds.
        ASSERT_TRUE(archive_clear(*store, viewer_key, relay_community, std::nullopt));
        const std::int64_t now = seconds_now();
        // Exactly 30 days old, 2,592,000 seconds, is already out; one second younger is still
        // shown.
        ingest(1 + attempt * 2, agent_key(1), observer_kind, now - 30 * 86'400);
        ingest(2 + attempt * 2, agent_key(1), observer_kind, now - 30 * 86'400 + 1);
        const auto read = page(observer_kind);
        // The edge is a single second wide. If the clock moved on during the read, the younger
        // event may have aged out too, so the result is thrown away and the attempt repeated.
        if (seconds_now() != now) {
            continue;
        }
        ASSERT_EQ(read->rows.size(), 1u);
        // A clear does not start seq again, because AUTOINCREMENT never reuses a number: the
        // second attempt gets 3 and 4, and the visible one is 4.
        EXPECT_EQ(read->rows[0].seq, 2 + attempt * 2);
        // The event left out of the page is still in the table; reading hides it but does not
        // delete it.
        EXPECT_EQ(event_count(), 2);
        return;
    }
    FAIL() << "the clock moved on during every attempt";
}

TEST_F(ArchivePages, TheAgentListHoldsTheLowest256KeysOfTheKind) {
    std::vector<std::string> statements;
    // Inserted from the highest key down, so a list in insertion order would fail. The created
    // time of 1 is far past any retention, so the agent list evidently does not leave out agents
    // whose events are too old to be shown.
    for (unsigned number = 300; number > 0; --number) {
        statements.push_back(
            "INSERT INTO archive_events (viewer, community, subscription, id, agent, kind, created, "
            "received, bytes, envelope) VALUES ('" +
            viewer_key + "', '" + relay_community + "', 'observer', 'e" + std::to_string(number) + "', '" +
            agent_key(number) + "', 24200, 1, 1, 2, '{}')");
    }
    statements.push_back(
        "INSERT INTO archive_events (viewer, community, subscription, id, agent, kind, created, "
        "received, bytes, envelope) VALUES ('" +
        viewer_key + "', '" + relay_community + "', 'metrics', 'm', '" + std::string(64, '0') +
        "', 44200, 1, 1, 2, '{}')");
    run_outside(statements);
    std::vector<std::string> expected;
    for (unsigned number = 1; number <= 256; ++number) {
        expected.push_back(agent_key(number));
    }
    // Of the 300 agents, 257 to 300 are cut off without an error.
    EXPECT_EQ(archive_list_agents(*store, viewer_key, relay_community, observer_kind), expected);
    EXPECT_EQ(archive_list_agents(*store, viewer_key, relay_community, metrics_kind),
              std::vector<std::string>{std::string(64, '0')});
    EXPECT_EQ(archive_list_agents(*store, other_viewer_key, relay_community, observer_kind),
              std::vector<std::string>{});
}

TEST_F(ArchivePages, APageCarriesTheRevisionAfterEarlierChanges) {
    EXPECT_EQ(page(observer_kind)->revision, 0);
    ASSERT_TRUE(archive_clear(*store, viewer_key, relay_community, observer_kind));
    // Carries revision 1, which the clear has just produced; the change itself makes it 2.
    ASSERT_TRUE(archive_configure(*store, viewer_key, relay_community, {true, true, 30, 1}, fixed_now));
    // Only observer events were cleared, yet a metrics page shows the new revision too, since it
    // belongs to the partition and not to a kind.
    EXPECT_EQ(page(metrics_kind)->revision, 2);
    // No partition was ever made for this viewer, and a missing one is an error here, not revision
    // 0.
    EXPECT_EQ(archive_revision(*store, other_viewer_key, relay_community).error(),
              "Local archive storage failed; retry without deleting the archive");
}

}  // namespace
}  // namespace zuvo::app::archive
