#include "plugin-manager/lib/registry_recovery.hpp"

#include <limits>
#include <span>

#include "core/expected_macros.hpp"
#include "platform/atomic_file.hpp"
#include "platform/no_follow.hpp"
#include "platform/random_bytes.hpp"
#include "plugin-manager/lib/registry_store.hpp"

namespace zuvo::plugin_manager {
namespace {

constexpr int backup_name_attempts = 16;

std::expected<void, std::string> keep_backup(const std::filesystem::path& profile_dir,
                                             std::string_view bytes) {
    platform::AtomicWriteOptions options;
    options.temporary = platform::TemporaryName::random(".tmp", 6, "");
    options.existing = platform::ExistingTarget::Keep;
    platform::AtomicWriteFailure last_failure{platform::AtomicWriteStep::Place,
                                              std::make_error_code(std::errc::file_exists)};
    for (int attempt = 0; attempt < backup_name_attempts; ++attempt) {
        auto letters = platform::random_letters_and_digits(6);
        if (!letters) {
            return std::unexpected(io_error_text(letters.error()));
        }
        const auto target = profile_dir / ("registry-backup-" + *letters + ".json");
        auto kept = platform::write_file_atomically_by_step(target, std::as_bytes(std::span(bytes)), options);
        if (kept) {
            return {};
        }
        last_failure = kept.error();
        if (last_failure.step != platform::AtomicWriteStep::Place ||
            last_failure.error != std::errc::file_exists) {
            break;
        }
    }
    return std::unexpected(persist_or_io_error_text(last_failure));
}

// The old registry whatever it holds, with no bound; nothing when there is none.
std::expected<std::optional<std::string>, std::string> old_registry_bytes(
    const std::filesystem::path& profile_dir) {
    auto file = platform::open_no_follow(plugin_registry_path(profile_dir), platform::OpenPurpose::ReadFile);
    if (!file) {
        if (file.error() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        return std::unexpected(io_error_text(file.error()));
    }
    auto bytes = platform::read_to_end(*file, std::numeric_limits<std::size_t>::max() - 1);
    if (!bytes) {
        return std::unexpected(io_error_text(bytes.error()));
    }
    return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

std::expected<PluginCatalog, std::string> recover_plugin_registry(const PluginManager& manager) {
    {
        ZUVO_ASSIGN_OR_RETURN(const auto lock, lock_plugin_registry(manager.profile_dir));
        ZUVO_ASSIGN_OR_RETURN(const auto old, old_registry_bytes(manager.profile_dir));
        if (old) {
            ZUVO_RETURN_IF_ERROR(keep_backup(manager.profile_dir, *old));
        }
        ZUVO_RETURN_IF_ERROR(write_plugin_registry(manager.profile_dir, records::Registry{}));
    }
    return list_plugin_catalog(manager);
}

}  // namespace zuvo::plugin_manager
