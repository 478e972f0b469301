#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/sqlite/sqlite_connection.hpp"

namespace zuvo::app::archive {

// The opened archive file: its one connection, used by one thread at a time under the lock of
// `ArchiveHost`.
struct ArchiveStore {
    std::filesystem::path path;
    platform::sqlite::SqliteConnection connection;
    // Seconds since the UNIX epoch of the last expiry pass; 0 after opening and after a settings
    // change, so that the next request expires at once.
    std::int64_t last_expiry = 0;
    // Statements prepared once and run again by their text; declared after the connection, so
    // they are finalised before it closes.
    std::map<std::string, platform::sqlite::SqliteStatement, std::less<>> statements{};
};

// Opens (creating when missing) and migrates the archive at `path` to the current layout.
std::expected<ArchiveStore, std::string> archive_open(const std::filesystem::path& path);

// The commit of every write transaction: a COMMIT that leaves the transaction open is rolled
// back (that outcome ignored), and the COMMIT's own outcome is reported.
std::expected<void, std::string> archive_commit(ArchiveStore& store);

}  // namespace zuvo::app::archive
