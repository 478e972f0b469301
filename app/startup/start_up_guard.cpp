/*
 * Brings a starting process to the point where it may use local storage. `start_up_guard` opens
 * both lock files, moves legacy storage, settles staged sign-outs, migrates agent storage and then
 * packs the locks and the finished count into an `Instance`. Settling is a loop that moves from
 * shared locks to exclusive ones and back until no marker is found. Where both locks are taken,
 * the sign-in lock comes first. An error at any step ends the start with a text for the person.
 */
#include "app/startup/start_up_guard.hpp"

#include <iostream>
#include <optional>
#include <system_error>

#include "app/startup/agent_storage_migration.hpp"
#include "app/startup/finish_sign_out.hpp"
#include "app/startup/legacy_storage.hpp"
#include "app/startup/sign_out_counters.hpp"
#include "platform/os_error.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::startup {

namespace {

using platform::LockFile;
using platform::LockMode;

// The marker names a few folders and choices; a file far larger is not one of ours.
constexpr std::size_t sign_out_marker_limit = 1 << 20;

// Writes the diagnostic line and gives the text that asks the person to try again.
std::unexpected<std::string> refuse_start_up_until_retry(std::string_view label, const std::string& cause) {
    std::cerr << "zuvo: " << label << cause << "\n";
    return std::unexpected(std::string(sign_out_retry_text));
}

std::string lock_error_text(const platform::LockError& error) {
    return platform::os_error_text(error.error);
}

// The whole marker, or nothing when it does not exist.
std::expected<std::optional<std::string>, std::string> read_file_if_present(
    const std::filesystem::path& path) {
    auto content = platform::read_small_file_if_present(path, sign_out_marker_limit);
    if (!content) {
        return std::unexpected(platform::os_error_text(content.error()));
    }
    return std::move(*content);
}

bool try_lock(LockFile& file, LockMode mode) {
    // The reason for a failed try is dropped, so a real lock error looks like a lock held
    // elsewhere and is retried until the wait runs out.
    return file.try_lock(mode).has_value();
}

bool lock_within(LockFile& file, LockMode mode, const WaitPolicy& wait) {
    return retry_within(wait, [&] { return try_lock(file, mode); });
}

// Step 7: both exclusive locks a staged sign-out needs (the instance lock only for an erase),
// within one wait window. Gives whether the instance lock was taken too.
std::expected<bool, std::string> lock_for_finishing(LockFile& sign_in_lock, LockFile& instance_lock,
                                                    bool erase, const WaitPolicy& wait) {
    // One window covers both locks, however often the loop changes between them.
    const WaitWindow window(wait);
    while (true) {
        // Set anew on each pass, so the text given at expiry names the lock that blocked the last
        // attempt.
        std::string_view pending = sign_in_still_open_text;
        if (try_lock(sign_in_lock, LockMode::Exclusive)) {
            if (!erase) {
                return false;
            }
            if (try_lock(instance_lock, LockMode::Exclusive)) {
                return true;
            }
            // The sign-in lock is not kept during the pause: holding it while waiting for the
            // instance lock would shut out others that need it, and the next pass starts from no
            // locks again.
            if (const auto released = sign_in_lock.unlock(); !released) {
                return refuse_start_up_until_retry("instance lock: ", lock_error_text(released.error()));
            }
            pending = window_still_open_text;
        }
        // Expiry is looked at after an attempt, so both locks get at least one try even with a
        // window that has already run out.
        if (window.has_expired()) {
            return std::unexpected(std::string(pending));
        }
        window.pause();
    }
}

std::expected<void, std::string> release(LockFile& file) {
    if (const auto released = file.unlock(); !released) {
        return refuse_start_up_until_retry("instance lock: ", lock_error_text(released.error()));
    }
    return {};
}

// Steps 4 to 11: shared locks, then as long as a marker is found, the exclusive locks and the
// sign-out it stages. Returns once both files are held shared and no marker is left.
std::expected<void, std::string> settle_staged_sign_outs(const StorageLocations& locations,
                                                         LockFile& sign_in_lock, LockFile& instance_lock,
                                                         const StartUpGuardOptions& options) {
    while (true) {
        // Each lock gets the full wait of its own here, unlike the shared window in
        // `lock_for_finishing`.
        if (!lock_within(sign_in_lock, LockMode::Shared, options.wait) ||
            !lock_within(instance_lock, LockMode::Shared, options.wait)) {
            return std::unexpected(std::string(signing_out_elsewhere_text));
        }

        const auto first_reading = read_file_if_present(locations.sign_out_marker);
        if (!first_reading) {
            return refuse_start_up_until_retry("instance lock: ", first_reading.error());
        }
        // Staging needs the sign-in lock exclusively, so with it held shared the absence of a
        // marker stays true after the return. Both locks are left held for the caller.
        if (!first_reading->has_value()) {
            return {};
        }
        // A marker that cannot be read is treated as the larger request, so that finishing it
        // never runs without every lock it might need.
        const auto first_choices = read_choices(**first_reading);
        const bool erase = !first_choices || first_choices->wipe;

        // Both shared locks go before exclusive ones are tried. Two starts that found the same
        // marker and kept theirs would block each other until both gave up.
        if (auto released = release(instance_lock); !released) {
            return released;
        }
        if (auto released = release(sign_in_lock); !released) {
            return released;
        }

        const auto instance_taken = lock_for_finishing(sign_in_lock, instance_lock, erase, options.wait);
        if (!instance_taken) {
            return std::unexpected(instance_taken.error());
        }

        // Read again because nothing was held between the release and the exclusive locks: another
        // start may have finished the sign-out, or the marker may now hold other choices. If it is
        // gone, the pass only releases its locks.
        const auto second_reading = read_file_if_present(locations.sign_out_marker);
        if (!second_reading) {
            return refuse_start_up_until_retry("sign out did not finish: ", second_reading.error());
        }
        if (second_reading->has_value()) {
            // An unreadable marker was good enough for choosing locks, but it cannot be carried
            // out, so here it ends the start. As an example of changed choices, if the first
            // reading had `wipe` false and this one has it true, `erase` is false and nothing is
            // finished; the next pass reads true and takes both locks.
            const auto choices = read_choices(**second_reading);
            if (!choices) {
                return refuse_start_up_until_retry("sign out did not finish: ", choices.error());
            }
            // A marker that now asks for an erase needs the instance lock too: the next pass takes it.
            if (!choices->wipe || erase) {
                if (auto finished = options.finish_sign_out(*choices, locations, locations.sign_out_marker,
                                                            locations.finished_counter);
                    !finished) {
                    return finished;
                }
            }
        }

        // The exclusive locks are released before the loop asks for shared ones. The instance lock
        // is released only if this pass took it, which without an erase it did not.
        if (*instance_taken) {
            if (auto released = release(instance_lock); !released) {
                return released;
            }
        }
        if (auto released = release(sign_in_lock); !released) {
            return released;
        }
    }
}

}  // namespace

StartUpGuardOptions default_start_up_guard_options() {
    // The finishing step is a replaceable function in the options; the default forwards to the
    // real `finish_sign_out`.
    return StartUpGuardOptions{
        .wait = WaitPolicy{},
        .finish_sign_out =
            [](const Choices& choices, const StorageLocations& locations, const std::filesystem::path& marker,
               const std::filesystem::path& finished) {
                return finish_sign_out(choices, locations, marker, finished);
            },
    };
}

bool lock_file_shared_within(LockFile& file, const WaitPolicy& wait) {
    // Also used by the staging code to get its shared locks back after a refused sign-out.
    return lock_within(file, LockMode::Shared, wait);
}

bool lock_file_exclusive_within(LockFile& file, const WaitPolicy& wait) {
    return lock_within(file, LockMode::Exclusive, wait);
}

std::expected<std::shared_ptr<Instance>, std::string> start_up_guard(const StorageLocations& locations,
                                                                     const StartUpGuardOptions& options) {
    // The folder has to exist before a lock file can be opened in it.
    if (auto created = platform::create_private_folders(locations.instance_lock_file.parent_path());
        !created) {
        return refuse_start_up_until_retry("could not create user data folder: ",
                                           platform::os_error_text(created.error()));
    }

    auto sign_in_lock = LockFile::open(locations.sign_in_lock_file);
    if (!sign_in_lock) {
        return refuse_start_up_until_retry("could not open instance lock: ",
                                           lock_error_text(sign_in_lock.error()));
    }
    auto instance_lock = LockFile::open(locations.instance_lock_file);
    if (!instance_lock) {
        return refuse_start_up_until_retry("could not open instance lock: ",
                                           lock_error_text(instance_lock.error()));
    }

    // Comes before the settling, which is where this function first takes the shared locks; only
    // the instance lock is handed over.
    if (auto moved = move_legacy_storage(locations.move_list, locations.seed_list, *instance_lock,
                                         locations.agent_ownership_folder, options.wait);
        !moved) {
        return std::unexpected(moved.error());
    }

    // From here on both lock files are held shared and no staged sign-out is pending.
    if (auto settled = settle_staged_sign_outs(locations, *sign_in_lock, *instance_lock, options); !settled) {
        return std::unexpected(settled.error());
    }

    if (auto migrated = agent_storage_migrate(locations, *sign_in_lock, *instance_lock, options.wait);
        !migrated) {
        return std::unexpected(migrated.error());
    }

    // Counted after the settling, because this start may itself have finished a sign-out. If the
    // count went from 3 to 4 in there, a value read earlier would be 3, and a later refused
    // sign-out would take the difference for another process's work and quit.
    const auto finished = finished_sign_out_count(locations.finished_counter);
    if (!finished) {
        return refuse_start_up_until_retry("instance lock: ", finished.error());
    }

    // The open lock files move into the `Instance`, so the locks pass to its owner instead of
    // ending with this function's locals.
    return std::make_shared<Instance>(locations.sign_out_marker, locations.finished_counter,
                                      InstanceLocks{
                                          .sign_in_lock = std::move(*sign_in_lock),
                                          .instance_lock = std::move(*instance_lock),
                                          .finished_count_at_start = *finished,
                                      });
}

}  // namespace zuvo::app::startup
