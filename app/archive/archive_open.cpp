/*
 * Opens the archive's database file and leaves it at the current layout, ready for use.
 * `archive_open` makes the folder, connects and sets the busy timeout before
 * `bring_layout_up_to_date` touches the database, since that step needs the write lock. The layout
 * version is kept in the file's `user_version` and decides which script runs.
 */
#include "app/archive/archive_schema.hpp"
#include "app/archive/archive_statements.hpp"
#include "app/archive/archive_texts.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::archive {
namespace {

constexpr std::chrono::milliseconds archive_busy_timeout{2000};
// SQLite's value for a file that never gives free pages back.
constexpr std::uint32_t no_auto_vacuum = 0;

// A pragma's one integer, read as the unsigned 32-bit value it must be.
std::expected<std::uint32_t, std::string> read_pragma_number(ArchiveStore& store, std::string_view pragma) {
    return archive_single_integer<std::uint32_t>(store, pragma, {});
}

std::expected<void, std::string> bring_layout_up_to_date(ArchiveStore& store) {
    ZUVO_ASSIGN_OR_RETURN(const auto auto_vacuum, read_pragma_number(store, "PRAGMA auto_vacuum"));
    // Before any table exists in a new file, so that the file is made with incremental vacuum.
    if (auto_vacuum == no_auto_vacuum) {
        ZUVO_RETURN_IF_ERROR(archive_script(store.connection, "PRAGMA auto_vacuum=INCREMENTAL"));
    }
    // Takes the write lock before the version is read, so two processes opening the same new file
    // cannot both find version 0 and create the tables.
    ZUVO_RETURN_IF_ERROR(archive_script(store.connection, "BEGIN IMMEDIATE"));
    ZUVO_ASSIGN_OR_RETURN(const auto version, read_pragma_number(store, "PRAGMA user_version"));
    if (version > archive_layout_version) {
        ZUVO_RETURN_IF_ERROR(archive_script(store.connection, "ROLLBACK"));
        return failure(archive_newer_version_text);
    }
    // SQLite reports 0 for a file whose version was never set, which includes a new one.
    if (version == 0) {
        ZUVO_RETURN_IF_ERROR(archive_script(store.connection, archive_schema_script));
    } else if (version == archive_layout_with_subscription_scopes) {
        ZUVO_RETURN_IF_ERROR(archive_script(store.connection, archive_migration_script));
    }
    // Runs for a current file too, because the transaction begun above is still open on every path
    // that gets here.
    return archive_script(store.connection, archive_closing_script);
}

}  // namespace

std::expected<ArchiveStore, std::string> archive_open(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    // A bare file name such as "archive.db" has no parent folder and is refused.
    if (folder.empty()) {
        return failure(archive_location_unavailable_text);
    }
    if (!platform::create_private_folders(folder)) {
        return failure(archive_directory_unavailable_text);
    }
    auto connection = platform::sqlite::SqliteConnection::open(path);
    if (!connection) {
        return std::unexpected(archive_storage_failed_error(connection.error()));
    }
    ArchiveStore store{.path = path, .connection = std::move(*connection)};
    if (auto timeout = store.connection.set_busy_timeout(archive_busy_timeout); !timeout) {
        return std::unexpected(archive_storage_failed_error(timeout.error()));
    }
    // On a failure the store goes with its connection, which abandons an open transaction.
    ZUVO_RETURN_IF_ERROR(bring_layout_up_to_date(store));
    return store;
}

}  // namespace zuvo::app::archive
