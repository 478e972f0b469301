#include "app/startup/sign_out_reconciliation.hpp"

#include <iostream>
#include <optional>
#include <system_error>

#include "app/startup/sign_out_counters.hpp"
#include "app/startup/start_up_guard.hpp"
#include "app/startup/storage_locations.hpp"
#include "platform/atomic_file.hpp"
#include "platform/lock_file.hpp"
#include "platform/os_error.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::startup {

namespace {

// A counter is a decimal number; anything much longer is not one.
constexpr std::size_t sign_out_counter_limit = 4096;

std::unexpected<std::string> refuse_until_retry(const std::string& cause) {
    std::cerr << "zuvo: sign out did not finish: " << cause << "\n";
    return std::unexpected(std::string(sign_out_retry_text));
}

// The counter's text, or nothing when there is no counter file.
std::expected<std::optional<std::string>, std::string> read_counter(const std::filesystem::path& path) {
    auto content = platform::read_small_file_if_present(path, sign_out_counter_limit);
    if (!content) {
        return std::unexpected(platform::os_error_text(content.error()));
    }
    return std::move(*content);
}

std::expected<void, std::string> replace_counter(const std::filesystem::path& path, std::uint64_t value) {
    const auto written = platform::write_file_atomically(
        path, std::to_string(value),
        {.temporary = platform::TemporaryName::after_target(".staged"), .permissions = 0600});
    if (!written) {
        return std::unexpected(platform::os_error_text(written.error()));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> reconcile_finished_sign_outs(
    Instance& instance, const IdentityEntryRemover& delete_identity_entry) {
    const auto seen_path = instance.finished_sign_outs_path().parent_path() / seen_counter_name();
    const auto failure = [&](const std::string& cause) {
        return refuse_until_retry(seen_path.string() + ": " + cause);
    };
    auto lock_path = seen_path;
    lock_path += ".lock";

    auto lock = platform::LockFile::open(lock_path);
    if (!lock) {
        return failure(platform::os_error_text(lock.error().error));
    }
    // Held only for a few file operations by whichever copy is reconciling, so waiting is safe.
    if (const auto locked = lock->lock_waiting(platform::LockMode::Exclusive); !locked) {
        return failure(platform::os_error_text(locked.error().error));
    }

    const std::uint64_t finished =
        instance.with_locks([](InstanceLocks& locks) { return locks.finished_count_at_start; });
    const auto content = read_counter(seen_path);
    if (!content) {
        return failure(content.error());
    }
    const std::optional<std::uint64_t> seen =
        content->has_value() ? parse_seen_counter(**content) : std::nullopt;
    if (seen && *seen < finished) {
        // Without an identity store nothing can be deleted; the counter is left behind so that a
        // build that has the store still deletes the entry.
        if (!delete_identity_entry) {
            return {};
        }
        if (const auto deleted = delete_identity_entry(); !deleted) {
            return refuse_until_retry(deleted.error());
        }
    }
    if (seen == finished) {
        return {};
    }
    if (const auto replaced = replace_counter(seen_path, finished); !replaced) {
        return failure(replaced.error());
    }
    return {};
}

}  // namespace zuvo::app::startup
