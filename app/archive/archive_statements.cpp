/*
 * Runs the archive's SQL over statements kept in the store and turns every SQLite failure into the
 * archive's one text. `archive_query` finds or prepares a statement and binds its values; the
 * returned `ArchiveQuery` steps it, reads columns and resets it when it goes. Writes that belong
 * together run between `ArchiveTransaction::begin` and `commit`.
 */
#include "app/archive/archive_statements.hpp"

namespace zuvo::app::archive {
namespace {

template <typename Value>
std::expected<Value, std::string> storage_result(platform::sqlite::SqliteResult<Value> result) {
    if (!result) {
        return std::unexpected(archive_storage_failed_error(result.error()));
    }
    // A void result has no value to move out, so it needs its own branch.
    if constexpr (std::is_void_v<Value>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace

ArchiveQuery::~ArchiveQuery() {
    // Null after a move: only the last owner resets the statement.
    if (m_statement != nullptr) {
        m_statement->reset();
    }
}

std::expected<bool, std::string> ArchiveQuery::next_row() {
    return storage_result(m_statement->step());
}

std::expected<std::int64_t, std::string> ArchiveQuery::column_integer(int column) const {
    return storage_result(m_statement->integer_column(column));
}

std::expected<bool, std::string> ArchiveQuery::switch_value(int column) const {
    auto value = column_integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    // A stored 2 is a failure here, not true.
    if (*value != 0 && *value != 1) {
        return std::unexpected(std::string(archive_storage_failed_text));
    }
    return *value == 1;
}

std::expected<std::string_view, std::string> ArchiveQuery::text(int column) const {
    return storage_result(m_statement->text_column(column));
}

std::expected<ArchiveQuery, std::string> archive_query(ArchiveStore& store, std::string_view sql,
                                                       ArchiveValues values) {
    // Queries of the same text share one statement, so finish with one before asking for the next.
    // Map entries keep their address when others are added, so the pointer in a running query
    // stays valid.
    auto kept = store.statements.find(sql);
    if (kept == store.statements.end()) {
        auto prepared = store.connection.prepare(sql);
        if (!prepared) {
            return std::unexpected(archive_storage_failed_error(prepared.error()));
        }
        kept = store.statements.emplace(std::string(sql), std::move(*prepared)).first;
    }
    // Made before binding, so a failed bind also resets the statement on return.
    ArchiveQuery query(kept->second);
    if (auto bound = kept->second.bind_all(std::span(values.begin(), values.size())); !bound) {
        return std::unexpected(archive_storage_failed_error(bound.error()));
    }
    return query;
}

std::expected<void, std::string> archive_execute(ArchiveStore& store, std::string_view sql,
                                                 ArchiveValues values) {
    auto query = archive_query(store, sql, values);
    if (!query) {
        return std::unexpected(std::move(query.error()));
    }
    // Steps until no row is left, since a statement may fail at a later step than its first.
    while (true) {
        auto row = query->next_row();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        if (!*row) {
            return {};
        }
    }
}

std::expected<void, std::string> archive_script(platform::sqlite::SqliteConnection& connection,
                                                std::string_view script) {
    return storage_result(connection.execute_script(script));
}

std::expected<ArchiveTransaction, std::string> ArchiveTransaction::begin(ArchiveStore& store) {
    if (auto begun = archive_script(store.connection, "BEGIN IMMEDIATE"); !begun) {
        return std::unexpected(std::move(begun.error()));
    }
    return ArchiveTransaction(store);
}

ArchiveTransaction::~ArchiveTransaction() {
    // SQLite can end a transaction by itself after some errors; the check avoids a ROLLBACK with
    // nothing open.
    if (m_store != nullptr && m_store->connection.in_transaction()) {
        (void)m_store->connection.execute_script("ROLLBACK");
    }
}

std::expected<void, std::string> ArchiveTransaction::commit() {
    // Lets go of the store first, so the destructor has nothing left to undo; call this once.
    ArchiveStore& store = *std::exchange(m_store, nullptr);
    return archive_commit(store);
}

std::expected<void, std::string> archive_commit(ArchiveStore& store) {
    // Kept before the rollback, so the caller sees the outcome of the COMMIT.
    auto committed = archive_script(store.connection, "COMMIT");
    if (store.connection.in_transaction()) {
        (void)store.connection.execute_script("ROLLBACK");
    }
    return committed;
}

}  // namespace zuvo::app::archive
