/*
 * Wraps SQLite's C handles in owning types and turns its result codes into expected values. A
 * connection prepares statements; a statement is bound, stepped while it yields rows, read column
 * by column on each row, and reset before it is bound again. No call retries or hides a failure:
 * the code SQLite gave, or one chosen here for a refused argument, goes straight to the caller.
 */
#include "platform/sqlite/sqlite_connection.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace zuvo::platform::sqlite {
namespace {

std::unexpected<SqliteError> sqlite_failure(int code) {
    return std::unexpected(SqliteError{code});
}

// Semicolons count as blank, so the rest "\n " or ";;" passes. A comment does not, so a statement
// followed by one is refused.
bool only_blanks(std::string_view text) {
    return text.find_first_not_of(" \t\r\n;") == std::string_view::npos;
}

}  // namespace

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

SqliteResult<void> SqliteStatement::bind_all(std::span<const SqliteValue> values) {
    sqlite3_stmt* statement = m_statement.get();
    // SQLite's count is the highest parameter number, so a statement using ?1 and ?3 alone wants
    // three values. The comparison is between an unsigned and a signed number, hence
    // std::cmp_not_equal.
    if (std::cmp_not_equal(values.size(), sqlite3_bind_parameter_count(statement))) {
        return sqlite_failure(SQLITE_RANGE);
    }
    sqlite3_clear_bindings(statement);
    // SQLite numbers parameters from 1, though it numbers columns from 0.
    int position = 1;
    for (const SqliteValue& value : values) {
        int code = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            code = sqlite3_bind_int64(statement, position, *integer);
        } else if (const auto* text = std::get_if<std::string_view>(&value)) {
            // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's view
            // may end before the statement runs.
            code = sqlite3_bind_text64(statement, position, text->data(), text->size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        } else {
            code = sqlite3_bind_null(statement, position);
        }
        if (code != SQLITE_OK) {
            return sqlite_failure(code);
        }
        ++position;
    }
    return {};
}

SqliteResult<bool> SqliteStatement::step() {
    const int code = sqlite3_step(m_statement.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    return sqlite_failure(code);
}

void SqliteStatement::reset() {
    // The code is dropped because it only repeats the failure of the last step, which step has
    // returned already. Bindings survive a reset.
    sqlite3_reset(m_statement.get());
}

SqliteResult<std::int64_t> SqliteStatement::integer_column(int column) const {
    // The type is checked first because SQLite would otherwise convert: the text "abc" would read
    // as 0.
    if (sqlite3_column_type(m_statement.get(), column) != SQLITE_INTEGER) {
        return sqlite_failure(SQLITE_MISMATCH);
    }
    return sqlite3_column_int64(m_statement.get(), column);
}

SqliteResult<std::string_view> SqliteStatement::text_column(int column) const {
    if (sqlite3_column_type(m_statement.get(), column) != SQLITE_TEXT) {
        return sqlite_failure(SQLITE_MISMATCH);
    }
    // The text is fetched before its length, so that the length is that of the UTF-8 form just
    // produced.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
    const int length = sqlite3_column_bytes(m_statement.get(), column);
    // The column is known to be text, so a null pointer here means that memory ran out.
    if (text == nullptr) {
        return sqlite_failure(SQLITE_NOMEM);
    }
    return std::string_view(text, static_cast<std::size_t>(length));
}

void SqliteConnection::Closer::operator()(sqlite3* connection) const {
    sqlite3_close_v2(connection);
}

SqliteResult<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path) {
    sqlite3* opened = nullptr;
    const int code = sqlite3_open_v2(
        path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before the code is looked at: SQLite usually hands out a handle even when opening
    // fails, and it must be closed too.
    SqliteConnection connection(opened);
    if (code != SQLITE_OK) {
        return sqlite_failure(code);
    }
    return connection;
}

SqliteResult<void> SqliteConnection::set_busy_timeout(std::chrono::milliseconds limit) {
    const int code = sqlite3_busy_timeout(m_connection.get(), static_cast<int>(limit.count()));
    if (code != SQLITE_OK) {
        return sqlite_failure(code);
    }
    return {};
}

SqliteResult<void> SqliteConnection::execute_script(std::string_view script) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string terminated(script);
    const int code = sqlite3_exec(m_connection.get(), terminated.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        return sqlite_failure(code);
    }
    return {};
}

SqliteResult<SqliteStatement> SqliteConnection::prepare(std::string_view statement) {
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    const int code =
        sqlite3_prepare_v3(m_connection.get(), statement.data(), static_cast<int>(statement.size()),
                           SQLITE_PREPARE_PERSISTENT, &prepared, &tail);
    SqliteStatement owned(prepared);
    if (code != SQLITE_OK) {
        return sqlite_failure(code);
    }
    // For "SELECT 1; SELECT 2" the tail starts at 9, leaving " SELECT 2", which is refused. An
    // empty or comment-only text compiles without error to a null statement, hence the other test.
    const auto used = static_cast<std::size_t>(tail - statement.data());
    if (prepared == nullptr || !only_blanks(statement.substr(used))) {
        return sqlite_failure(SQLITE_MISUSE);
    }
    return owned;
}

std::int64_t SqliteConnection::changes() const {
    return sqlite3_changes64(m_connection.get());
}

bool SqliteConnection::in_transaction() const {
    // SQLite reports nonzero while in autocommit, which is when no transaction is open.
    return sqlite3_get_autocommit(m_connection.get()) == 0;
}

}  // namespace zuvo::platform::sqlite
