#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/relay/media/owned_folder.hpp"
#include "platform/lock_file.hpp"

namespace zuvo::app::relay::media {

// Instance folders of running copies and intake folders inside them are named so.
inline constexpr std::string_view spool_folder_prefix = "upload-";
inline constexpr std::size_t spool_folder_random_characters = 6;
inline constexpr std::string_view ownership_file_name = "ownership";

// This running copy's instance folder below the spool root, with the held lock on its
// "ownership" file that tells other copies it is alive. The system drops the lock when the
// process ends, however it ends.
struct SpoolOwnership {
    OwnedFolder folder;
    platform::LockFile lock;
};

// Prepares the spool root for this copy: creates it when missing, takes the root's own lock
// (waiting while another copy sweeps), deletes the "upload-" folders no running copy holds, and
// creates and locks this copy's instance folder. Links and plain files are left alone.
std::expected<SpoolOwnership, std::error_code> sweep_orphan_spools(const std::filesystem::path& root);

}  // namespace zuvo::app::relay::media
