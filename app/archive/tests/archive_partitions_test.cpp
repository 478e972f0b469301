// Partitions, settings under their revision, retention and clearing, on a real file checked
// from outside with Python's sqlite3; the clock is the `now` each operation is given.
#include <gtest/gtest.h>

#include "app/archive/archive_ingest.hpp"
#include "app/archive/archive_partitions.hpp"
#include "app/archive/tests/archive_store_fixture.hpp"

namespace zuvo::app::archive {
namespace {

using Json = nlohmann::json;

// Seconds in a day, the unit of `created` and `now`: a retention of 30 days reaches back 30 * day
// = 2,592,000.
constexpr std::int64_t day = 86'400;

// Each test starts with one empty partition, that of viewer_key, at revision 0; tests of isolation
// add a second for other_viewer_key.
class ArchivePartitions : public ArchiveStoreTest {
protected:
    // The base SetUp must come first because it opens the archive and fills `store`, which the
    // next call dereferences.
    void SetUp() override {
        ArchiveStoreTest::SetUp();
        ASSERT_TRUE(archive_ensure_partition(*store, viewer_key, relay_community));
    }

    // Returns void because ASSERT_TRUE needs such a function. `created` may lie far before
    // fixed_now, so tests can store events already past their retention and then watch them
    // expire.
    void ingest(unsigned number, std::uint16_t kind, std::int64_t created,
                const std::string& viewer = viewer_key) {
        // The revision is read just before the write, so an earlier configure or clear cannot make
        // it stale.
        const auto stored = archive_ingest(
            *store, viewer, relay_community, archived_event(number, agent_key(1), kind, created),
            archive_settings(*store, viewer, relay_community)->revision, fixed_now);
        ASSERT_TRUE(stored) << stored.error();
    }
    // Gives [kind, created] pairs in stored order, not event numbers, so tests tell events apart
    // by kind and date.
    [[nodiscard]] Json numbers_stored() const {
        return rows("SELECT kind, created FROM archive_events ORDER BY seq");
    }
    std::expected<ArchiveSettingsAnswer, std::string> configure(bool observer, bool metrics,
                                                                std::uint32_t days, std::int64_t revision) {
        return archive_configure(*store, viewer_key, relay_community, {observer, metrics, days, revision},
                                 fixed_now);
    }
};

TEST_F(ArchivePartitions, ANewPartitionHasTheDefaultsAndKeepsItsChangesOnTheNextEnsure) {
    ArchiveSettingsAnswer expected;
    expected.observer_days = 30;
    expected.path = path().string();
    EXPECT_EQ(archive_settings(*store, viewer_key, relay_community), expected);
    EXPECT_EQ(encode_archive_settings(expected),
              R"({"bytes":0,"location":"device","metrics":true,"observer":true,"observerDays":30,"path":")" +
                  path().string() + R"(","revision":0})");
    EXPECT_EQ(
        rows(
            "SELECT viewer, community, name, enabled, days, budget FROM archive_subscriptions ORDER BY name"),
        Json::array({{viewer_key, relay_community, "metrics", 1, 90, 67'108'864},
                     {viewer_key, relay_community, "observer", 1, 30, 536'870'912}}));
    EXPECT_EQ(rows("SELECT * FROM archive_partitions"), Json::array({{viewer_key, relay_community, 0}}));

    ASSERT_TRUE(configure(false, false, 7, 0));
    // Each setting has just moved off its default, so an ensure that wrote the defaults again
    // would fail a check below. Revision 1, not 2, shows that this second ensure is not counted as
    // a change.
    ASSERT_TRUE(archive_ensure_partition(*store, viewer_key, relay_community));
    const auto settings = archive_settings(*store, viewer_key, relay_community);
    EXPECT_FALSE(settings->observer);
    EXPECT_FALSE(settings->metrics);
    EXPECT_EQ(settings->observer_days, 7u);
    EXPECT_EQ(settings->revision, 1);
    // Reading does not create a partition: one that was never ensured answers with the storage
    // failure, not with defaults.
    EXPECT_EQ(archive_settings(*store, other_viewer_key, relay_community).error(),
              "Local archive storage failed; retry without deleting the archive");
}

TEST_F(ArchivePartitions, RetentionDeletesAtTheBoundaryToTheSecond) {
    // Each kind has two events one second apart at its own limit, 30 days for observer and 90 for
    // metrics. An event exactly as old as the limit goes; one a second younger stays.
    ingest(1, observer_kind, fixed_now - 30 * day);
    ingest(2, observer_kind, fixed_now - 30 * day + 1);
    ingest(3, metrics_kind, fixed_now - 90 * day);
    ingest(4, metrics_kind, fixed_now - 90 * day + 1);
    ASSERT_TRUE(archive_expire(*store, fixed_now));
    EXPECT_EQ(numbers_stored(), Json::array({{observer_kind, fixed_now - 30 * day + 1},
                                             {metrics_kind, fixed_now - 90 * day + 1}}));
    EXPECT_EQ(store->last_expiry, fixed_now);
    // Usage must shrink with the deletion, so the count equals the envelope of event 2 alone.
    EXPECT_EQ(value("SELECT bytes FROM archive_usage WHERE subscription = 'observer' AND agent = ''"),
              envelope_size(archived_event(2, agent_key(1), observer_kind, fixed_now - 30 * day + 1)));
}

TEST_F(ArchivePartitions, ExpiryRunsAtMostOnceAMinuteForEveryPartition) {
    ASSERT_TRUE(archive_ensure_partition(*store, other_viewer_key, relay_community));
    // This first pass sets last_expiry to fixed_now, which starts the minute. The 40-day-old
    // events stored next are past the 30-day limit, yet the pass at +59 skips them and the one at
    // +60 deletes both.
    ASSERT_TRUE(archive_expire(*store, fixed_now));
    ingest(1, observer_kind, fixed_now - 40 * day);
    ingest(2, observer_kind, fixed_now - 40 * day, other_viewer_key);
    ASSERT_TRUE(archive_expire(*store, fixed_now + 59));
    EXPECT_EQ(event_count(), 2);
    ASSERT_TRUE(archive_expire(*store, fixed_now + 60));
    EXPECT_EQ(event_count(), 0);
    EXPECT_EQ(store->last_expiry, fixed_now + 60);
}

TEST_F(ArchivePartitions, SettingsChangeOnlyFromTheRevisionJustReadAndWithinNinetyDays) {
    // Revision 0 is current here, so only the day count can cause the refusal; 0 and 91 are the
    // nearest values outside the range.
    for (const std::uint32_t refused : {0u, 91u}) {
        EXPECT_EQ(configure(true, true, refused, 0).error(), "Observer retention must be 1 to 90 days");
    }
    EXPECT_EQ(archive_settings(*store, viewer_key, relay_community)->revision, 0);
    const auto first = configure(true, false, 1, 0);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->revision, 1);
    EXPECT_EQ(first->observer_days, 1u);
    EXPECT_FALSE(first->metrics);
    // The first change moved the revision from 0 to 1, so 0 is now stale and refused although 90
    // days is allowed; the same request with 1 passes and gives 2.
    EXPECT_EQ(configure(true, true, 90, 0).error(), "Archive settings changed; reload and retry");
    const auto second = configure(true, true, 90, 1);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->revision, 2);
    EXPECT_EQ(rows("SELECT name, enabled, days FROM archive_subscriptions ORDER BY name"),
              Json::parse(R"([["metrics",1,90],["observer",1,90]])"));
}

TEST_F(ArchivePartitions, AShorterRetentionDeletesAtOnceAndTheAnswerCountsWhatIsLeft) {
    // Uses up the minute's expiry at fixed_now, so the deletion below comes from configure itself
    // and not from a pass that was due. With 5 days, the 10-day-old event goes and the 2-day-old
    // one stays.
    ASSERT_TRUE(archive_expire(*store, fixed_now));
    ingest(1, observer_kind, fixed_now - 10 * day);
    ingest(2, observer_kind, fixed_now - 2 * day);
    const auto kept = archived_event(2, agent_key(1), observer_kind, fixed_now - 2 * day);
    const auto changed = configure(true, true, 5, 0);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->bytes, envelope_size(kept));
    EXPECT_EQ(numbers_stored(), Json::array({{observer_kind, fixed_now - 2 * day}}));
}

TEST_F(ArchivePartitions, ClearsTakeOneKindOrAllOfAPartitionAndRaiseItsRevision) {
    ASSERT_TRUE(archive_ensure_partition(*store, other_viewer_key, relay_community));
    ingest(1, observer_kind, fixed_now);
    ingest(2, metrics_kind, fixed_now);
    ingest(3, metrics_kind, fixed_now, other_viewer_key);
    EXPECT_EQ(archive_clear(*store, viewer_key, relay_community, std::uint16_t{1}).error(),
              "Unsupported archive kind");
    // A refused clear does not raise the revision. The three accepted ones below do, even the
    // last, which finds nothing left to delete, so the final revision is 3.
    EXPECT_EQ(archive_settings(*store, viewer_key, relay_community)->revision, 0);

    ASSERT_TRUE(archive_clear(*store, viewer_key, relay_community, metrics_kind));
    // Json::array keeps this a list of pairs; from plain braces nlohmann::json would make an
    // object, because each pair starts with a string.
    EXPECT_EQ(rows("SELECT viewer, kind FROM archive_events ORDER BY seq"),
              Json::array({{viewer_key, observer_kind}, {other_viewer_key, metrics_kind}}));
    ASSERT_TRUE(archive_clear(*store, viewer_key, relay_community, std::nullopt));
    ASSERT_TRUE(archive_clear(*store, viewer_key, relay_community, std::nullopt));
    EXPECT_EQ(rows("SELECT viewer, kind FROM archive_events"),
              Json::array({{other_viewer_key, metrics_kind}}));
    EXPECT_EQ(archive_settings(*store, viewer_key, relay_community)->revision, 3);
    EXPECT_EQ(archive_settings(*store, viewer_key, relay_community)->bytes, 0);
    EXPECT_EQ(archive_settings(*store, other_viewer_key, relay_community)->revision, 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM archive_usage WHERE viewer = '" + viewer_key + "' AND bytes = 0"),
              4);
    // The checkpoint folded the log back into the file.
    EXPECT_EQ(std::filesystem::file_size(path().string() + "-wal"), 0u);
}

TEST_F(ArchivePartitions, StoredValuesOutsideTheirTypesAreStorageFailures) {
    const std::string storage_failed = "Local archive storage failed; retry without deleting the archive";
    // The values are damaged one at a time, each update repairing the one before: a negative day
    // count, a flag that is neither 0 nor 1, then text in place of a number.
    run_outside({"UPDATE archive_subscriptions SET days = -1 WHERE name = 'observer'"});
    EXPECT_EQ(archive_settings(*store, viewer_key, relay_community).error(), storage_failed);
    run_outside({"UPDATE archive_subscriptions SET days = 30, enabled = 2 WHERE name = 'observer'"});
    EXPECT_EQ(archive_settings(*store, viewer_key, relay_community).error(), storage_failed);
    // Calls archive_ingest directly with revision 0, because the `ingest` helper would first read
    // the settings, which fail here, and dereference the missing answer.
    EXPECT_EQ(archive_ingest(*store, viewer_key, relay_community,
                             archived_event(1, agent_key(1), observer_kind, fixed_now), 0, fixed_now)
                  .error(),
              storage_failed);
    run_outside({"UPDATE archive_subscriptions SET enabled = 1, budget = 'lots' WHERE name = 'observer'"});
    EXPECT_EQ(archive_ingest(*store, viewer_key, relay_community,
                             archived_event(1, agent_key(1), observer_kind, fixed_now), 0, fixed_now)
                  .error(),
              storage_failed);
    EXPECT_EQ(event_count(), 0);
}

}  // namespace
}  // namespace zuvo::app::archive
