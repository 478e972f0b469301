#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace zuvo::platform::sqlite {

// A failed SQLite call: only its result code. SQLite's message text is never read, so that no
// caller can show or log what the library says about a database.
struct SqliteError {
    int code = 0;
};

template <typename Value>
using SqliteResult = std::expected<Value, SqliteError>;

// One value bound to a numbered parameter: NULL, an integer or a text (copied by SQLite).
using SqliteValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

// One prepared statement of a connection, finalised when it goes. Parameters are bound by
// position only, and columns read by position.
class SqliteStatement {
public:
    SqliteStatement(SqliteStatement&&) noexcept = default;
    SqliteStatement& operator=(SqliteStatement&&) noexcept = default;

    // Clears earlier bindings and binds `values` to ?1, ?2, ... in order. A list whose length is
    // not the statement's parameter count is refused (SQLITE_RANGE) before anything is bound.
    SqliteResult<void> bind_all(std::span<const SqliteValue> values);
    // Runs to the next row: true when a row is ready, false when the statement is done.
    SqliteResult<bool> step();
    // Ends the current run so that the statement can run again and holds no lock meanwhile.
    void reset();

    // The integer of a column of the current row; a column of another type (NULL, text, real) is
    // refused with SQLITE_MISMATCH.
    [[nodiscard]] SqliteResult<std::int64_t> integer_column(int column) const;
    // The text of a column of the current row, valid until the next step or reset; a column of
    // another type is refused with SQLITE_MISMATCH.
    [[nodiscard]] SqliteResult<std::string_view> text_column(int column) const;

private:
    friend class SqliteConnection;
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    explicit SqliteStatement(sqlite3_stmt* statement) : m_statement(statement) {}

    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};

// One SQLite connection, closed when it goes (its statements must go first). It has no mutex of
// its own: one thread at a time uses it, under its owner's lock.
class SqliteConnection {
public:
    // Opens the file read-write, creating it when missing. SQLite reads nothing of the file yet,
    // so a file that is no database fails at the first statement, unchanged.
    static SqliteResult<SqliteConnection> open(const std::filesystem::path& path);

    SqliteConnection(SqliteConnection&&) noexcept = default;
    SqliteConnection& operator=(SqliteConnection&&) noexcept = default;

    // How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
    SqliteResult<void> set_busy_timeout(std::chrono::milliseconds limit);
    // Runs a script of several statements in order, discarding their rows; stops at the first
    // failure.
    SqliteResult<void> execute_script(std::string_view script);
    // Prepares a text that holds exactly one statement; a text with another statement after it
    // is refused with SQLITE_MISUSE.
    [[nodiscard]] SqliteResult<SqliteStatement> prepare(std::string_view statement);

    // Rows changed by the last INSERT, UPDATE or DELETE that ran.
    [[nodiscard]] std::int64_t changes() const;
    // Whether a transaction is open (the connection is out of autocommit).
    [[nodiscard]] bool in_transaction() const;

private:
    struct Closer {
        void operator()(sqlite3* connection) const;
    };
    explicit SqliteConnection(sqlite3* connection) : m_connection(connection) {}

    std::unique_ptr<sqlite3, Closer> m_connection;
};

}  // namespace zuvo::platform::sqlite
