/*
 * Runs the connection and statement wrappers against real SQLite files in temporary folders. The
 * fixture gives each of its tests a fresh database with one table and one row, while the opening
 * test makes its own files. Refusals are checked by their exact SQLite code where callers can tell
 * them apart.
 */
#include "platform/sqlite/sqlite_connection.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::platform::sqlite {
namespace {

class SqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = SqliteConnection::open(folder / "test.sqlite3");
        ASSERT_TRUE(opened);
        connection.emplace(std::move(*opened));
        ASSERT_TRUE(
            connection->execute_script("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x');"));
    }

    // Declared before the connection, so that it is destroyed after it and the database is closed
    // before its folder goes.
    zuvo::testing::TemporaryFolder folder;
    std::optional<SqliteConnection> connection;
};

TEST_F(SqliteConnectionTest, PreparesOneStatementOnlyAndBindsByPosition) {
    // The second text shows that extra semicolons do not hide a following statement; the last two
    // hold no statement at all.
    for (const std::string_view two : {"SELECT 1; SELECT 2", "SELECT 1;;  SELECT 2", "", " -- nothing"}) {
        const auto refused = connection->prepare(two);
        ASSERT_FALSE(refused) << two;
    }
    EXPECT_EQ(connection->prepare("SELECT 1; SELECT 2").error().code, SQLITE_MISUSE);
    EXPECT_TRUE(connection->prepare("SELECT 1;\n "));

    auto insert = connection->prepare("INSERT INTO t VALUES (?1, ?2)");
    ASSERT_TRUE(insert);
    const SqliteValue too_few[] = {std::int64_t{2}};
    // One value for two parameters. The refusal leaves the statement usable, as the full list
    // bound next shows.
    EXPECT_EQ(insert->bind_all(too_few).error().code, SQLITE_RANGE);
    // The text holds a quote, a parameter name and a statement, and must come back unchanged, as
    // data.
    const SqliteValue values[] = {std::int64_t{-7}, std::string_view("it's ?2; DROP TABLE t")};
    ASSERT_TRUE(insert->bind_all(values));
    // An INSERT yields no row, so its first step already reports done. Comparing with false also
    // fails the test if step returned an error.
    EXPECT_EQ(insert->step(), false);
    EXPECT_EQ(connection->changes(), 1);

    auto select = connection->prepare("SELECT a, b FROM t WHERE a = ?1");
    ASSERT_TRUE(select);
    const SqliteValue wanted[] = {std::int64_t{-7}};
    ASSERT_TRUE(select->bind_all(wanted));
    ASSERT_EQ(select->step(), true);
    EXPECT_EQ(select->integer_column(0), -7);
    EXPECT_EQ(select->text_column(1), "it's ?2; DROP TABLE t");
    EXPECT_EQ(select->text_column(0).error().code, SQLITE_MISMATCH);
    EXPECT_EQ(select->integer_column(1).error().code, SQLITE_MISMATCH);
    EXPECT_EQ(select->step(), false);
}

TEST_F(SqliteConnectionTest, NullsAndTransactionsAreSeen) {
    auto select = connection->prepare("SELECT ?1 IS NULL, NULL");
    ASSERT_TRUE(select);
    // Slot ?1 becomes NULL, so the first column is the integer 1, while the literal NULL in the
    // second is no integer.
    const SqliteValue nothing[] = {nullptr};
    ASSERT_TRUE(select->bind_all(nothing));
    ASSERT_EQ(select->step(), true);
    EXPECT_EQ(select->integer_column(0), 1);
    EXPECT_EQ(select->integer_column(1).error().code, SQLITE_MISMATCH);
    select->reset();

    EXPECT_FALSE(connection->in_transaction());
    ASSERT_TRUE(connection->execute_script("BEGIN IMMEDIATE"));
    EXPECT_TRUE(connection->in_transaction());
    // SQLite does not nest transactions. The refused BEGIN leaves the first one open, so the
    // ROLLBACK below still has something to end.
    EXPECT_EQ(connection->execute_script("BEGIN IMMEDIATE").error().code, SQLITE_ERROR);
    ASSERT_TRUE(connection->execute_script("ROLLBACK"));
    EXPECT_FALSE(connection->in_transaction());
}

TEST(SqliteOpening, AFileThatIsNoDatabaseFailsAtTheFirstStatementUnchanged) {
    zuvo::testing::TemporaryFolder folder;
    const auto path = folder / "notes.sqlite3";
    zuvo::testing::write_file(path, "plain text, not a database\n");
    auto opened = SqliteConnection::open(path);
    ASSERT_TRUE(opened);
    // The user version lies in the database header, so asking for it makes SQLite look at the
    // file's content.
    EXPECT_EQ(opened->execute_script("PRAGMA user_version").error().code, SQLITE_NOTADB);
    EXPECT_EQ(zuvo::testing::read_file(path), "plain text, not a database\n");
    // SQLite creates a missing file but not a missing folder.
    EXPECT_EQ(SqliteConnection::open(folder / "missing" / "x.sqlite3").error().code, SQLITE_CANTOPEN);
}

}  // namespace
}  // namespace zuvo::platform::sqlite
