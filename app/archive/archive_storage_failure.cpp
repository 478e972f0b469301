/*
 * Replaces any SQLite error, left unnamed and unread, with one text.
 */
#include "app/archive/archive_storage_failure.hpp"

namespace zuvo::app::archive {

std::string archive_storage_failed_error(platform::sqlite::SqliteError) {
    return std::string(archive_storage_failed_text);
}

}  // namespace zuvo::app::archive
