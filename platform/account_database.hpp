#pragma once

#include <filesystem>
#include <optional>

namespace zuvo::platform {

// What the account database says of the user this process runs as; a field it leaves empty is
// absent.
struct AccountDatabaseEntry {
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> shell;
};

AccountDatabaseEntry account_database_entry();

}  // namespace zuvo::platform
