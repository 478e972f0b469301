/*
 * Looks up the home folder and shell of the process's real user in the password database; a failed
 * lookup and an unknown user both give an entry with neither field set.
 */
#include "platform/account_database.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace zuvo::platform {

namespace {

std::optional<std::filesystem::path> path_of_field(const char* field) {
    if (field == nullptr || *field == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(field);
}

}  // namespace

AccountDatabaseEntry account_database_entry() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no size to suggest, and then 16384 bytes are used.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    // The strings lie in `buffer`, which ends with this call, so each is copied into a path.
    return {.home = path_of_field(found->pw_dir), .shell = path_of_field(found->pw_shell)};
}

}  // namespace zuvo::platform
