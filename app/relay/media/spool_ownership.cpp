/*
 * Gives a starting copy its own locked folder below the spool root and clears away those that dead
 * copies left. Locks carry all the knowledge about who is alive: a sweep tries each folder's lock
 * file and deletes the folder if the lock is free. The first failing step ends the work with its
 * error code.
 */
#include "app/relay/media/spool_ownership.hpp"

#include <string>
#include <vector>

#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::relay::media {

namespace {

// Whether a folder found in the root still belongs to a running copy. Only a folder whose lock
// file is missing, or whose lock could be taken, is an orphan; any other doubt keeps it.
bool is_orphan(const std::filesystem::path& folder) {
    // Opened without creating it, so that a missing lock file shows up as such.
    auto lock =
        platform::LockFile::open(folder / ownership_file_name, platform::LockFileCreation::ExistingOnly);
    if (!lock) {
        return lock.error().error == std::errc::no_such_file_or_directory;
    }
    return lock->try_lock(platform::LockMode::Exclusive).has_value();
}

}  // namespace

std::expected<SpoolOwnership, std::error_code> sweep_orphan_spools(const std::filesystem::path& root) {
    if (auto created = platform::create_private_folders(root); !created) {
        return std::unexpected(created.error());
    }
    auto root_lock = platform::LockFile::open(root / ownership_file_name);
    if (!root_lock) {
        return std::unexpected(root_lock.error().error);
    }
    // Held to the end of the function, past the sweep. Otherwise another copy could sweep between
    // the creation of the new folder and the locking of its file, and delete it as an orphan.
    if (auto locked = root_lock->lock_waiting(platform::LockMode::Exclusive); !locked) {
        return std::unexpected(locked.error().error);
    }
    for (const auto& folder : platform::folders_named_with_prefix(root, spool_folder_prefix)) {
        if (is_orphan(folder)) {
            platform::remove_tree_quietly(folder);
        }
    }
    auto instance =
        platform::create_folder_with_random_name(root, spool_folder_prefix, spool_folder_random_characters);
    if (!instance) {
        return std::unexpected(instance.error());
    }
    OwnedFolder folder(std::move(*instance));
    auto instance_lock = platform::LockFile::open(folder.path() / ownership_file_name);
    if (!instance_lock) {
        return std::unexpected(instance_lock.error().error);
    }
    if (auto locked = instance_lock->try_lock(platform::LockMode::Exclusive); !locked) {
        return std::unexpected(locked.error().error);
    }
    return SpoolOwnership{std::move(folder), std::move(*instance_lock)};
}

}  // namespace zuvo::app::relay::media
