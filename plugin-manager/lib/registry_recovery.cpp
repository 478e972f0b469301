#include "plugin-manager/lib/registry_recovery.hpp"

#include "core/expected_macros.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_moves.hpp"
#include "platform/no_follow.hpp"
#include "platform/random_bytes.hpp"
#include "plugin-manager/lib/registry_store.hpp"

namespace zuvo::plugin_manager {
namespace {

constexpr int backup_name_attempts = 16;

// Puts something under a fresh registry-backup-XXXXXX.json, drawing another name while `place`
// finds the drawn one taken: recovery never replaces a backup.
template <class Place>
std::expected<void, std::string> place_under_backup_name(const std::filesystem::path& profile_dir,
                                                         Place place) {
    platform::AtomicWriteFailure last_failure{platform::AtomicWriteStep::Place,
                                              std::make_error_code(std::errc::file_exists)};
    for (int attempt = 0; attempt < backup_name_attempts; ++attempt) {
        auto letters = platform::random_letters_and_digits(6);
        if (!letters) {
            return std::unexpected(io_error_text(letters.error()));
        }
        std::expected<void, platform::AtomicWriteFailure> placed =
            place(profile_dir / ("registry-backup-" + *letters + ".json"));
        if (placed) {
            return {};
        }
        last_failure = placed.error();
        if (last_failure.step != platform::AtomicWriteStep::Place ||
            last_failure.error != std::errc::file_exists) {
            break;
        }
    }
    return std::unexpected(persist_or_io_error_text(last_failure));
}

// Copies the old registry byte for byte, in blocks, so a registry of any size is kept without
// being held in memory.
std::expected<void, std::string> keep_backup(const std::filesystem::path& profile_dir,
                                             const platform::FileDescriptor& old) {
    platform::AtomicWriteOptions options;
    options.temporary = platform::TemporaryName::random(".tmp", 6, "");
    options.existing = platform::ExistingTarget::Keep;
    return place_under_backup_name(
        profile_dir,
        [&](const std::filesystem::path& target) -> std::expected<void, platform::AtomicWriteFailure> {
            // A name drawn again copies from the start again.
            if (auto rewound = platform::seek_to_start(old); !rewound) {
                return std::unexpected(
                    platform::AtomicWriteFailure{platform::AtomicWriteStep::Fill, rewound.error()});
            }
            return platform::copy_file_atomically_by_step(target, old, options);
        });
}

// A registry.json that is a link cannot be read (links are never followed), so it is moved
// aside as it stands, the link itself and not what it points at.
std::expected<void, std::string> move_link_aside(const std::filesystem::path& profile_dir) {
    return place_under_backup_name(
        profile_dir,
        [&](const std::filesystem::path& target) -> std::expected<void, platform::AtomicWriteFailure> {
            if (auto moved = platform::move_if_absent(plugin_registry_path(profile_dir), target); !moved) {
                return std::unexpected(
                    platform::AtomicWriteFailure{platform::AtomicWriteStep::Place, moved.error()});
            }
            return {};
        });
}

// Keeps whatever stands at registry.json under a backup name; nothing when there is none.
std::expected<void, std::string> keep_old_registry(const std::filesystem::path& profile_dir) {
    const auto link = platform::is_link(plugin_registry_path(profile_dir));
    if (!link) {
        return std::unexpected(io_error_text(link.error()));
    }
    if (*link) {
        return move_link_aside(profile_dir);
    }
    auto old = platform::open_no_follow(plugin_registry_path(profile_dir), platform::OpenPurpose::ReadFile);
    if (!old) {
        if (old.error() == std::errc::no_such_file_or_directory) {
            return {};
        }
        return std::unexpected(io_error_text(old.error()));
    }
    return keep_backup(profile_dir, *old);
}

}  // namespace

std::expected<PluginCatalog, std::string> recover_plugin_registry(const PluginManager& manager) {
    {
        ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
        ZUVO_RETURN_IF_ERROR(keep_old_registry(manager.profile_dir));
        ZUVO_RETURN_IF_ERROR(write_plugin_registry(manager.profile_dir, records::Registry{}));
    }
    return list_plugin_catalog(manager);
}

}  // namespace zuvo::plugin_manager
