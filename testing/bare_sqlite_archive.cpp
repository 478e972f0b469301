/*
 * Drives an archive database through the plain SQLite C interface, with one connection and three
 * prepared statements reused by all calls. The constructor applies the schema before it prepares,
 * because a statement compiles only when the tables it names exist. Rows and search values are
 * bound as views without a copy, so their bytes must outlive the step that uses them. Connection
 * and statements are shared state without a lock, so one thread at a time may use an object.
 */
#include "testing/bare_sqlite_archive.hpp"

#include <sqlite3.h>

#include "app/archive/archive_schema.hpp"

namespace zuvo::testing {

struct BareSqliteArchive::Handles {
    sqlite3* connection = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* page = nullptr;
    sqlite3_stmt* agents = nullptr;
};

namespace {

// Gives null when the text does not compile. The length is passed along, so the text needs no
// terminating zero.
sqlite3_stmt* prepared(sqlite3* connection, std::string_view text) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection, text.data(), static_cast<int>(text.size()), &statement, nullptr);
    return statement;
}

// SQLITE_STATIC makes SQLite keep the pointer instead of copying. A view whose data pointer is
// null, such as a default-constructed one, is bound as SQL NULL and not as an empty text.
void bind_text(sqlite3_stmt* statement, int position, std::string_view text) {
    sqlite3_bind_text64(statement, position, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

bool insert_bare_row(sqlite3_stmt* insert, const BareArchiveRow& row) {
    bind_text(insert, 1, row.viewer);
    bind_text(insert, 2, row.community);
    bind_text(insert, 3, row.subscription);
    bind_text(insert, 4, row.id);
    bind_text(insert, 5, row.agent);
    sqlite3_bind_int64(insert, 6, row.kind);
    sqlite3_bind_int64(insert, 7, row.created);
    sqlite3_bind_int64(insert, 8, row.received);
    // The size column is derived here and not taken from the row: an envelope of 300 bytes stores
    // 300.
    sqlite3_bind_int64(insert, 9, static_cast<std::int64_t>(row.envelope.size()));
    bind_text(insert, 10, row.envelope);
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    // The reset readies the statement for the next row but keeps the old bindings; all ten are
    // bound again before the next step.
    sqlite3_reset(insert);
    return done;
}

bool run_bare(sqlite3* connection, const char* script) {
    return sqlite3_exec(connection, script, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

BareSqliteArchive::BareSqliteArchive(const std::filesystem::path& path)
    : m_handles(std::make_unique<Handles>()) {
    sqlite3_open_v2(path.c_str(), &m_handles->connection,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Waits up to two seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(m_handles->connection, 2000);
    // Has to come before the schema: once tables exist, SQLite needs a VACUUM to turn this mode
    // on.
    run_bare(m_handles->connection, "PRAGMA auto_vacuum=INCREMENTAL");
    // sqlite3_exec needs a terminated text, which the string provides.
    const std::string schema(app::archive::archive_schema_script);
    run_bare(m_handles->connection, schema.c_str());
    run_bare(m_handles->connection,
             "PRAGMA user_version=2; PRAGMA journal_mode=WAL; PRAGMA secure_delete=ON;");
    m_handles->insert =
        prepared(m_handles->connection,
                 "INSERT INTO archive_events (viewer, community, subscription, id, agent, kind, "
                 "created, received, bytes, envelope) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    m_handles->page =
        prepared(m_handles->connection,
                 "SELECT seq, received, envelope FROM archive_events WHERE viewer = ?1 AND community = ?2 "
                 "AND kind = ?3 ORDER BY seq DESC LIMIT 100");
    m_handles->agents =
        prepared(m_handles->connection,
                 "SELECT DISTINCT agent FROM archive_events WHERE viewer = ?1 AND community = ?2 AND "
                 "kind = ?3 ORDER BY agent LIMIT 256");
}

// Statements are finalized first, since sqlite3_close_v2 keeps a connection alive while any of its
// statements remain.
BareSqliteArchive::~BareSqliteArchive() {
    sqlite3_finalize(m_handles->insert);
    sqlite3_finalize(m_handles->page);
    sqlite3_finalize(m_handles->agents);
    sqlite3_close_v2(m_handles->connection);
}

// BEGIN IMMEDIATE takes the write lock at once, so waiting for another writer happens there and
// not at the INSERT.
bool BareSqliteArchive::insert_committed(const BareArchiveRow& row) {
    return run_bare(m_handles->connection, "BEGIN IMMEDIATE") && insert_bare_row(m_handles->insert, row) &&
           run_bare(m_handles->connection, "COMMIT");
}

// Stops at the first row that fails but still commits, which closes the transaction and normally
// keeps the rows before it: when the third of five breaks a constraint, two stay stored and the
// result is false. A count of zero commits nothing and gives true.
bool BareSqliteArchive::insert_in_one_transaction(const BareArchiveRow& first, std::size_t count,
                                                  std::string (*id_of)(std::size_t),
                                                  std::string (*agent_of)(std::size_t)) {
    bool inserted = run_bare(m_handles->connection, "BEGIN IMMEDIATE");
    for (std::size_t index = 0; index < count && inserted; ++index) {
        // The row holds only views, so these strings must live until its insert has stepped.
        const std::string id = id_of(index);
        const std::string agent = agent_of(index);
        BareArchiveRow row = first;
        row.id = id;
        row.agent = agent;
        inserted = insert_bare_row(m_handles->insert, row);
    }
    return run_bare(m_handles->connection, "COMMIT") && inserted;
}

bool BareSqliteArchive::read_page_and_agents(std::string_view viewer, std::string_view community,
                                             std::int64_t kind) {
    bool read = true;
    for (sqlite3_stmt* statement : {m_handles->page, m_handles->agents}) {
        bind_text(statement, 1, viewer);
        bind_text(statement, 2, community);
        sqlite3_bind_int64(statement, 3, kind);
        int code = SQLITE_ROW;
        std::size_t bytes = 0;
        // The last column is the envelope in one query and the agent in the other, so one loop
        // reads both.
        const int last = sqlite3_column_count(statement) - 1;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            // Fetching the text first makes the byte count below that of its UTF-8 form.
            sqlite3_column_text(statement, last);
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, last));
        }
        // Each query must also yield at least one byte, so a search that matches no rows gives
        // false too.
        read = read && code == SQLITE_DONE && bytes > 0;
        sqlite3_reset(statement);
    }
    return read;
}

}  // namespace zuvo::testing
