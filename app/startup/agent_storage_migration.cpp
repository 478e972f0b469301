/*
 * Looks for "agents2" before touching the instance lock, so a start with nothing to migrate keeps
 * its lock as it was. Otherwise the lock goes from shared through unlocked to exclusive, the
 * folders are examined again, and the lock goes back the same way. An error return doesn't take
 * the shared lock back, so a caller can't count on holding it then.
 */
#include "app/startup/agent_storage_migration.hpp"

#include <system_error>

#include "app/startup/real_folder.hpp"
#include "app/startup/start_up_guard.hpp"
#include "platform/file_moves.hpp"
#include "platform/os_error.hpp"

namespace zuvo::app::startup {

namespace {

constexpr std::string_view both_agent_folders_text =
    "Both agents and agents2 storage exist. Resolve the conflicting folders before reopening Zuvo; nothing "
    "was "
    "moved.";

std::unexpected<std::string> migration_failure(const std::string& cause) {
    return std::unexpected("Could not migrate agent storage: " + cause);
}

}  // namespace

std::expected<void, std::string> agent_storage_migrate(const StorageLocations& locations, platform::LockFile&,
                                                       platform::LockFile& instance_lock,
                                                       const WaitPolicy& wait) {
    const auto agents = locations.user_data_folder / "agents";
    const auto agents2 = locations.user_data_folder / "agents2";
    const auto present = check_real_directory(agents2);
    if (!present) {
        return migration_failure(present.error());
    }
    if (!*present) {
        return {};
    }
    // Letting go before asking for the exclusive lock leaves a gap in which another copy may run,
    // so what was seen above has to be checked again.
    if (const auto released = instance_lock.unlock(); !released) {
        return migration_failure(platform::os_error_text(released.error().error));
    }
    if (!lock_file_exclusive_within(instance_lock, wait)) {
        return std::unexpected(std::string(
            "Close other Zuvo copies, then reopen Zuvo to migrate agent storage. Nothing was moved."));
    }
    // Another copy may have done the move during the gap. The rename is then skipped, but the lock
    // still has to become shared again below.
    const auto still_present = check_real_directory(agents2);
    if (!still_present) {
        return migration_failure(still_present.error());
    }
    if (*still_present) {
        const auto target = check_real_directory(agents);
        if (!target) {
            return migration_failure(target.error());
        }
        if (*target) {
            return std::unexpected(std::string(both_agent_folders_text));
        }
        // An "agents" made by a copy starting meanwhile is never replaced.
        if (const auto moved = platform::move_if_absent(agents2, agents); !moved) {
            if (moved.error() == std::errc::file_exists) {
                return std::unexpected(std::string(both_agent_folders_text));
            }
            return migration_failure(platform::os_error_text(moved.error()));
        }
    }
    // This passes through unlocked too: a process that takes the lock exclusively in the gap and
    // keeps it past the wait makes this start end with the sign-out text.
    if (const auto released = instance_lock.unlock(); !released) {
        return migration_failure(platform::os_error_text(released.error().error));
    }
    if (!lock_file_shared_within(instance_lock, wait)) {
        return std::unexpected(std::string(signing_out_elsewhere_text));
    }
    return {};
}

}  // namespace zuvo::app::startup
