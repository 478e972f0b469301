#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/archive/archive_storage_failure.hpp"
#include "app/archive/archive_store.hpp"

// How the archive runs its statements: each from a text of exactly one statement, kept prepared
// in the store, with every value bound by position and every column read by position.
namespace zuvo::app::archive {

using platform::sqlite::SqliteValue;
using ArchiveValues = std::initializer_list<SqliteValue>;

// An optional value bound as itself or as NULL.
template <typename Value>
SqliteValue value_or_null(const std::optional<Value>& value) {
    if (!value) {
        return nullptr;
    }
    return SqliteValue(*value);
}

// One run of a kept statement; reset when it goes, so that it holds no read lock after its use.
class ArchiveQuery {
public:
    explicit ArchiveQuery(platform::sqlite::SqliteStatement& statement) : m_statement(&statement) {}
    ArchiveQuery(ArchiveQuery&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) {}
    ArchiveQuery(const ArchiveQuery&) = delete;
    ArchiveQuery& operator=(const ArchiveQuery&) = delete;
    ArchiveQuery& operator=(ArchiveQuery&&) = delete;
    ~ArchiveQuery();

    // True when a row is ready, false at the end.
    std::expected<bool, std::string> next_row();
    // A column of the current row read as `Integer`; another type or a value outside its range is
    // a storage failure.
    template <std::integral Integer>
    std::expected<Integer, std::string> integer(int column) const;
    // A stored switch, which is 0 or 1; anything else is a storage failure.
    std::expected<bool, std::string> switch_value(int column) const;
    // A text column of the current row, valid until the next row.
    std::expected<std::string_view, std::string> text(int column) const;

private:
    std::expected<std::int64_t, std::string> column_integer(int column) const;

    platform::sqlite::SqliteStatement* m_statement;
};

template <std::integral Integer>
std::expected<Integer, std::string> ArchiveQuery::integer(int column) const {
    auto value = column_integer(column);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!std::in_range<Integer>(*value)) {
        return std::unexpected(std::string(archive_storage_failed_text));
    }
    return static_cast<Integer>(*value);
}

// The kept statement of `sql` with `values` bound, ready to run.
std::expected<ArchiveQuery, std::string> archive_query(ArchiveStore& store, std::string_view sql,
                                                       ArchiveValues values);
// Runs a statement to its end, discarding its rows.
std::expected<void, std::string> archive_execute(ArchiveStore& store, std::string_view sql,
                                                 ArchiveValues values);
// The first column of the statement's first row as `Integer`; no row is a storage failure.
template <std::integral Integer>
std::expected<Integer, std::string> archive_single_integer(ArchiveStore& store, std::string_view sql,
                                                           ArchiveValues values) {
    auto query = archive_query(store, sql, values);
    if (!query) {
        return std::unexpected(std::move(query.error()));
    }
    auto row = query->next_row();
    if (!row || !*row) {
        return std::unexpected(std::string(archive_storage_failed_text));
    }
    return query->template integer<Integer>(0);
}
// Runs a script of several statements (schema, migration, pragmas) as one batch.
std::expected<void, std::string> archive_script(platform::sqlite::SqliteConnection& connection,
                                                std::string_view script);

// A write transaction begun with "BEGIN IMMEDIATE", so that the write lock is taken before its
// first read. Unless committed, it is rolled back when it goes (that outcome ignored), so every
// failure inside it leaves the file as it was.
class ArchiveTransaction {
public:
    static std::expected<ArchiveTransaction, std::string> begin(ArchiveStore& store);
    ArchiveTransaction(ArchiveTransaction&& other) noexcept
        : m_store(std::exchange(other.m_store, nullptr)) {}
    ArchiveTransaction(const ArchiveTransaction&) = delete;
    ArchiveTransaction& operator=(const ArchiveTransaction&) = delete;
    ArchiveTransaction& operator=(ArchiveTransaction&&) = delete;
    ~ArchiveTransaction();

    std::expected<void, std::string> commit();

private:
    explicit ArchiveTransaction(ArchiveStore& store) : m_store(&store) {}

    ArchiveStore* m_store;
};

}  // namespace zuvo::app::archive
