#pragma once

#include <string>
#include <string_view>

#include "platform/sqlite/sqlite_connection.hpp"

namespace zuvo::app::archive {

inline constexpr std::string_view archive_storage_failed_text =
    "Local archive storage failed; retry without deleting the archive";

// The one text of every SQLite failure of the archive. The failure itself is dropped: what
// SQLite says about the file is neither shown nor logged, and the person is told only that
// retrying is safe.
std::string archive_storage_failed_error(platform::sqlite::SqliteError failure);

}  // namespace zuvo::app::archive
