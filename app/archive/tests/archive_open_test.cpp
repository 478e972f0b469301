// Opening the archive file: a new file, the older layout, a newer one, files that are not ours,
// and a file another process holds, each seeded and checked with Python's sqlite3.
#include <gtest/gtest.h>

#include <random>

#include "app/archive/archive_store.hpp"
#include "app/archive/tests/archive_store_fixture.hpp"
#include "testing/sqlite_outside.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::archive {
namespace {

using Json = nlohmann::json;
using zuvo::testing::outside_rows;
using zuvo::testing::outside_sqlite;
using zuvo::testing::outside_value;

const std::string storage_failed = "Local archive storage failed; retry without deleting the archive";

// The schema as SQLite keeps it, in creation order.
const Json expected_schema = Json::array({
    {"table", "archive_partitions",
     "CREATE TABLE archive_partitions (viewer TEXT NOT NULL, community TEXT NOT NULL, revision INTEGER NOT "
     "NULL "
     "DEFAULT 0, PRIMARY KEY (viewer, community))"},
    {"table", "archive_subscriptions",
     "CREATE TABLE archive_subscriptions (viewer TEXT NOT NULL, community TEXT NOT NULL, name TEXT NOT NULL, "
     "enabled INTEGER NOT NULL DEFAULT 1, days INTEGER NOT NULL, budget INTEGER NOT NULL, PRIMARY KEY "
     "(viewer, "
     "community, name))"},
    {"table", "archive_events",
     "CREATE TABLE archive_events (seq INTEGER PRIMARY KEY AUTOINCREMENT, viewer TEXT NOT NULL, community "
     "TEXT NOT "
     "NULL, subscription TEXT NOT NULL, id TEXT NOT NULL, agent TEXT NOT NULL, kind INTEGER NOT NULL, "
     "created "
     "INTEGER NOT NULL, received INTEGER NOT NULL, bytes INTEGER NOT NULL, envelope TEXT NOT NULL, UNIQUE "
     "(viewer, "
     "community, id))"},
    {"table", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
    {"index", "archive_page",
     "CREATE INDEX archive_page ON archive_events (viewer, community, kind, seq DESC)"},
    {"index", "archive_agent_page",
     "CREATE INDEX archive_agent_page ON archive_events (viewer, community, kind, agent, seq DESC)"},
    {"index", "archive_expiry",
     "CREATE INDEX archive_expiry ON archive_events (viewer, community, subscription, created)"},
    {"table", "archive_usage",
     "CREATE TABLE archive_usage (viewer TEXT NOT NULL, community TEXT NOT NULL, subscription TEXT NOT NULL, "
     "agent "
     "TEXT NOT NULL, bytes INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (viewer, community, subscription, "
     "agent))"},
    {"trigger", "archive_insert_usage",
     "CREATE TRIGGER archive_insert_usage AFTER INSERT ON archive_events BEGIN INSERT INTO archive_usage "
     "(viewer, "
     "community, subscription, agent, bytes) VALUES (NEW.viewer, NEW.community, NEW.subscription, NEW.agent, "
     "NEW.bytes) ON CONFLICT (viewer, community, subscription, agent) DO UPDATE SET bytes = bytes + "
     "excluded.bytes; "
     "INSERT INTO archive_usage (viewer, community, subscription, agent, bytes) VALUES (NEW.viewer, "
     "NEW.community, "
     "NEW.subscription, '', NEW.bytes) ON CONFLICT (viewer, community, subscription, agent) DO UPDATE SET "
     "bytes = "
     "bytes + excluded.bytes; END"},
    {"trigger", "archive_delete_usage",
     "CREATE TRIGGER archive_delete_usage AFTER DELETE ON archive_events BEGIN UPDATE archive_usage SET "
     "bytes = "
     "bytes - OLD.bytes WHERE viewer = OLD.viewer AND community = OLD.community AND subscription = "
     "OLD.subscription "
     "AND agent IN ('', OLD.agent); END"},
});

// The indexes SQLite makes by itself for PRIMARY KEY and UNIQUE have no SQL text and are left out,
// while sqlite_sequence has one and is listed. Ordering by rowid gives creation order, so a change
// in the order of the schema statements also shows up as a difference.
const std::string schema_query =
    "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid";

// The answer nests three deep: statement, row, column. So [[[2]],[["wal"]],[[2]]] means layout 2,
// write-ahead log and incremental vacuum, since SQLite numbers auto_vacuum 0 for none, 1 for full
// and 2 for incremental.
Json pragmas_of(const std::filesystem::path& database) {
    return outside_sqlite(database, {"PRAGMA user_version", "PRAGMA journal_mode", "PRAGMA auto_vacuum"});
}

// The path lies two folders below the temporary one and neither exists yet, so opening has to
// create both. Tests that plant a file first make the folders themselves.
class ArchiveOpening : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path path() const {
        return folder / "data" / "archive" / "events.sqlite3";
    }

    zuvo::testing::TemporaryFolder folder;
};

TEST_F(ArchiveOpening, ANewFileGetsTheSchemaIncrementalVacuumAndWriteAheadLog) {
    const auto opened = archive_open(path());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->path, path());
    // A new store has no expiry run behind it, which is kept as 0.
    EXPECT_EQ(opened->last_expiry, 0);
    EXPECT_EQ(pragmas_of(path()), Json::parse(R"([[[2]],[["wal"]],[[2]]])"));
    EXPECT_EQ(outside_rows(path(), schema_query), expected_schema);
}

TEST_F(ArchiveOpening, TheCurrentLayoutOpensAgainUnchanged) {
    ASSERT_TRUE(archive_open(path()));
    // The row is written between the two opens, so a second open that rebuilt the tables would
    // lose it.
    outside_sqlite(path(),
                   {"INSERT INTO archive_partitions (viewer, community, revision) VALUES ('v', 'c', 4)"});
    const auto again = archive_open(path());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(outside_rows(path(), schema_query), expected_schema);
    EXPECT_EQ(outside_rows(path(), "SELECT * FROM archive_partitions"), Json::parse(R"([["v","c",4]])"));
}

TEST_F(ArchiveOpening, TheOlderLayoutKeepsItsRowsAndLosesTheScopeColumns) {
    std::filesystem::create_directories(path().parent_path());
    // The three columns at the end, scope, value and kinds, are the ones the current layout lacks.
    // They stand last, so the first six values of the row below should come through in the same
    // order.
    std::string older_subscriptions =
        "CREATE TABLE archive_subscriptions (viewer TEXT NOT NULL, community TEXT NOT NULL, name TEXT NOT "
        "NULL, "
        "enabled INTEGER NOT NULL DEFAULT 1, days INTEGER NOT NULL, budget INTEGER NOT NULL, scope TEXT, "
        "value TEXT, "
        "kinds TEXT, PRIMARY KEY (viewer, community, name))";
    ASSERT_TRUE(
        outside_sqlite(path(),
                       {
                           "CREATE TABLE archive_partitions (viewer TEXT NOT NULL, community TEXT NOT "
                           "NULL, revision INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (viewer, "
                           "community))",
                           older_subscriptions,
                           "INSERT INTO archive_partitions VALUES ('v', 'c', 3)",
                           "INSERT INTO archive_subscriptions VALUES ('v', 'c', 'observer', 0, 12, "
                           "99, 'all', 'x', '24200')",
                           "PRAGMA user_version=1",
                       })
            .is_array());
    const auto opened = archive_open(path());
    ASSERT_TRUE(opened) << opened.error();
    // The version moves from 1 to 2 along with the change of tables, so the next open takes the
    // file as current.
    EXPECT_EQ(outside_value(path(), "PRAGMA user_version"), 2);
    EXPECT_EQ(outside_rows(path(), "SELECT name FROM pragma_table_info('archive_subscriptions')"),
              Json::parse(R"([["viewer"],["community"],["name"],["enabled"],["days"],["budget"]])"));
    // Disabled, 12 days and a budget of 99 all differ from what a new partition gets, so finding
    // them shows that the row was carried over and not made afresh.
    EXPECT_EQ(outside_rows(path(), "SELECT * FROM archive_subscriptions"),
              Json::parse(R"([["v","c","observer",0,12,99]])"));
    EXPECT_EQ(outside_rows(path(), "SELECT * FROM archive_partitions"), Json::parse(R"([["v","c",3]])"));
}

TEST_F(ArchiveOpening, ANewerLayoutIsRefusedAndLeftAsItWas) {
    std::filesystem::create_directories(path().parent_path());
    outside_sqlite(path(),
                   {"CREATE TABLE later (a)", "INSERT INTO later VALUES (7)", "PRAGMA user_version=3"});
    const auto opened = archive_open(path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Archive was created by a newer app");
    // Checks three things in one go: the version is still 3, the foreign table still has its row,
    // and no archive table, index or trigger was added before the refusal.
    EXPECT_EQ(outside_sqlite(path(), {"PRAGMA user_version", "SELECT * FROM later",
                                      "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'archive%'"}),
              Json::parse(R"([[[3]],[[7]],[[0]]])"));
}

TEST_F(ArchiveOpening, FullAutoVacuumStaysFull) {
    std::filesystem::create_directories(path().parent_path());
    outside_sqlite(path(), {"PRAGMA auto_vacuum=FULL", "CREATE TABLE earlier (a)"});
    // Makes sure the setup took hold; without it the 1 expected at the end could not be told from
    // a setting that was never there.
    ASSERT_EQ(outside_value(path(), "PRAGMA auto_vacuum"), 1);
    ASSERT_TRUE(archive_open(path()));
    EXPECT_EQ(pragmas_of(path()), Json::parse(R"([[[2]],[["wal"]],[[1]]])"));
}

TEST_F(ArchiveOpening, FilesThatAreNotArchivesAndFoldersThatCannotBeMadeAreRefused) {
    std::filesystem::create_directories(path().parent_path());
    const std::string text = "These are notes, not a database.\n";
    zuvo::testing::write_file(path(), text);
    // The file is refused with the general storage error and must keep its bytes: it may be
    // something the user wants, so it is neither overwritten nor given a database header.
    EXPECT_EQ(archive_open(path()).error(), storage_failed);
    EXPECT_EQ(zuvo::testing::read_file(path()), text);
    EXPECT_EQ(std::filesystem::file_size(path()), text.size());

    zuvo::testing::write_file(folder / "plain", "x");
    // A regular file stands where a folder is needed, so creating the directory fails and SQLite
    // is not reached.
    EXPECT_EQ(archive_open(folder / "plain" / "events.sqlite3").error(), "Archive directory unavailable");
    // A bare file name has no parent folder to create, and this case has an error of its own.
    EXPECT_EQ(archive_open("events.sqlite3").error(), "Archive location unavailable");
}

TEST_F(ArchiveOpening, AWriteLockHeldPastTheBusyTimeoutFailsUntilItIsLetGo) {
    ASSERT_TRUE(archive_open(path()));
    // The lock lasts 3.5 seconds, longer than the open is willing to wait. A longer busy timeout
    // in the store would need a longer hold here, or the open would simply outlast the lock.
    zuvo::testing::OutsideWriteLock holder(path(), std::chrono::milliseconds(3500));
    ASSERT_TRUE(holder.held());
    // The file already has the current layout, yet opening fails, so opening needs the write lock
    // even when there is no layout to change.
    EXPECT_EQ(archive_open(path()).error(), storage_failed);
    holder.wait_for_release();
    // The same call on the same path now succeeds, so the failed attempt left nothing behind that
    // blocks a retry.
    const auto opened = archive_open(path());
    EXPECT_TRUE(opened) << opened.error();
}

TEST(ArchiveUsageTriggers, UsageRowsEqualTheSumsAfterRandomInsertsAndDeletes) {
    zuvo::testing::TemporaryFolder folder;
    const auto path = folder / "events.sqlite3";
    ASSERT_TRUE(archive_open(path));
    // A fixed seed together with plain remainders gives the same statements on every run and with
    // every standard library; the standard distributions would not promise that.
    std::mt19937 random(60);
    std::vector<std::string> statements;
    for (int number = 0; number < 300; ++number) {
        // Each draw has a statement of its own, which fixes the order in which they are taken.
        // Several draws in one expression could be evaluated in a different order and give other
        // data.
        const auto viewer = std::to_string(random() % 2);
        const auto subscription = random() % 2 == 0 ? "observer" : "metrics";
        const auto agent = agent_key(random() % 4);
        statements.push_back(
            "INSERT INTO archive_events (viewer, community, subscription, id, agent, kind, created, "
            "received, bytes, "
            "envelope) VALUES ('" +
            viewer + "', 'c', '" + subscription + "', 'id" + std::to_string(number) + "', '" + agent +
            "', 24200, 1, 1, " + std::to_string(random() % 5000) + ", '{}')");
        // About every third insert is followed by a delete of some seq issued so far: with number
        // at 9, ten rows have been inserted and the target lies between 1 and 10. It may be gone
        // already, in which case nothing is deleted and no trigger fires.
        if (random() % 3 == 0) {
            statements.push_back("DELETE FROM archive_events WHERE seq = " +
                                 std::to_string(random() % (number + 1) + 1));
        }
    }
    // Empties one viewer's metrics completely, so the usage rows for that pair have to come down
    // to exactly 0.
    statements.push_back("DELETE FROM archive_events WHERE viewer = '1' AND subscription = 'metrics'");
    ASSERT_TRUE(outside_sqlite(path, statements).is_array());
    // Recomputes each usage row from the events. The row with the empty agent is held against the
    // sum over all agents, and COALESCE gives 0 where no event is left, since SUM over no rows is
    // NULL.
    const auto mismatches = outside_rows(
        path,
        "SELECT u.viewer, u.subscription, u.agent, u.bytes FROM archive_usage u WHERE u.bytes != (SELECT "
        "COALESCE(SUM(e.bytes), 0) FROM archive_events e WHERE e.viewer = u.viewer AND e.community = "
        "u.community AND "
        "e.subscription = u.subscription AND (u.agent = '' OR e.agent = u.agent))");
    EXPECT_EQ(mismatches, Json::array());
    // The opposite direction: the first query starts from usage rows and could not notice an event
    // whose agent has none.
    const auto uncounted = outside_value(
        path,
        "SELECT COUNT(*) FROM archive_events e WHERE NOT EXISTS (SELECT 1 FROM archive_usage u WHERE "
        "u.viewer = "
        "e.viewer AND u.community = e.community AND u.subscription = e.subscription AND u.agent = e.agent)");
    EXPECT_EQ(uncounted, 0);
    // Rows whose events are all gone stay, at 0.
    EXPECT_EQ(outside_value(path,
                            "SELECT SUM(bytes) FROM archive_usage WHERE viewer = '1' AND subscription = "
                            "'metrics'"),
              0);
    // One row for each of the four agents plus the total. Deleting events only lowers the bytes,
    // so rows made by earlier inserts remain.
    EXPECT_EQ(outside_value(path,
                            "SELECT COUNT(*) FROM archive_usage WHERE viewer = '1' AND subscription = "
                            "'metrics'"),
              5);
}

}  // namespace
}  // namespace zuvo::app::archive
