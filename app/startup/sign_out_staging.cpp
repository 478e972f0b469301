/*
 * Prepares a sign-out that the next start will finish. `stage_sign_out` claims the signing-out
 * flag, trades shared locks for exclusive ones, checks the folders and writes the marker last. A
 * failure after the locks were traded goes through `restore_shared_locks`, which either returns
 * the process to its earlier state or says that it must quit. The flag and the locks live in
 * `Instance`, and the locks are used only inside `with_locks`.
 */
#include "app/startup/sign_out_staging.hpp"

#include <iostream>

#include "app/startup/real_folder.hpp"
#include "app/startup/run_events.hpp"
#include "app/startup/sign_out_counters.hpp"
#include "app/startup/start_up_guard.hpp"
#include "platform/atomic_file.hpp"
#include "platform/environment.hpp"
#include "platform/os_error.hpp"

namespace zuvo::app::startup {

namespace {

using platform::LockFile;
using platform::LockMode;

SignOutRefusal quit_notice() {
    return {std::string(sign_out_quit_text), AfterRefusal::Quit};
}

SignOutRefusal instance_lock_failure(const std::string& cause) {
    // The cause goes to the diagnostic output only; the person gets the general quit text.
    std::cerr << "zuvo: instance lock: " << cause << "\n";
    return quit_notice();
}

SignOutRefusal instance_lock_failure(const platform::LockError& error) {
    return instance_lock_failure(platform::os_error_text(error.error));
}

bool is_set(const char* name) {
    // A variable that is set but empty counts as not set.
    const auto value = platform::environment_variable(name);
    return value && !value->empty();
}

// Takes the shared locks back and makes sure no other process staged or finished a sign-out
// meanwhile; only then may this process go on running as before.
SignOutRefusal restore_shared_locks(Instance& instance, InstanceLocks& locks, WipeChoice both,
                                    std::string_view text, const WaitPolicy& wait) {
    // The locks come back before the checks below. Staging needs the sign-in lock exclusively, so
    // once it is held shared again no other process can stage a sign-out behind the checks.
    if (!lock_file_shared_within(locks.sign_in_lock, wait)) {
        return quit_notice();
    }
    if (both == WipeChoice::Wipe && !lock_file_shared_within(locks.instance_lock, wait)) {
        return quit_notice();
    }
    const auto marker = is_present(instance.marker_path());
    if (!marker) {
        return instance_lock_failure(marker.error());
    }
    if (*marker) {
        return quit_notice();
    }
    const auto finished = finished_sign_out_count(instance.finished_sign_outs_path());
    if (!finished) {
        return instance_lock_failure(finished.error());
    }
    // A missing marker alone proves little: another process may have staged a sign-out and a third
    // finished it while the locks were free. With 3 at the start and 4 now, this process is
    // running on storage that was signed out, so it quits.
    if (*finished != locks.finished_count_at_start) {
        return quit_notice();
    }
    // Cleared only on this path. After a quit notice the flag stays set, and a further sign-out is
    // turned away.
    instance.signing_out().store(false);
    return {std::string(text), AfterRefusal::Answer};
}

}  // namespace

std::optional<std::string> sign_out_refusal(WipeChoice wipe, AgentRemoval remove_agents) {
    if (is_set("ZUVO_DEV_VIEWER")) {
        return "Sign out is unavailable while the development broker supplies your identity";
    }
    if (wipe == WipeChoice::Wipe && is_set("ZUVOCTL_HOME")) {
        return "Erasing is unavailable while ZUVOCTL_HOME moves plugin storage";
    }
    if (remove_agents == AgentRemoval::Remove && wipe == WipeChoice::Keep) {
        return "Removing agents is part of erasing this device";
    }
    return std::nullopt;
}

std::expected<void, SignOutRefusal> sign_out_busy_refusal(Instance& instance, WipeChoice wipe,
                                                          const WaitPolicy& wait) {
    // The exchange reads and sets in one step, so of two simultaneous commands only one sees
    // false. The other returns without clearing the flag, which belongs to the first.
    if (instance.signing_out().exchange(true)) {
        return std::unexpected(SignOutRefusal{std::string(already_signing_out_text)});
    }
    return instance.with_locks([&](InstanceLocks& locks) -> std::expected<void, SignOutRefusal> {
        // The shared lock is given up before the exclusive one is tried, which leaves a gap where
        // another process can take it. That gap is why putting the locks back includes a check for
        // foreign sign-outs.
        if (const auto released = locks.sign_in_lock.unlock(); !released) {
            return std::unexpected(instance_lock_failure(released.error()));
        }
        if (!locks.sign_in_lock.try_lock(LockMode::Exclusive)) {
            // `Keep` is passed even for an erase, because the instance lock has not been touched
            // yet and is still held shared.
            return std::unexpected(
                restore_shared_locks(instance, locks, WipeChoice::Keep, sign_in_in_use_text, wait));
        }
        if (wipe == WipeChoice::Keep) {
            return {};
        }
        if (const auto released = locks.instance_lock.unlock(); !released) {
            return std::unexpected(instance_lock_failure(released.error()));
        }
        if (!locks.instance_lock.try_lock(LockMode::Exclusive)) {
            // The sign-in lock is already exclusive here and has to be released before it can be
            // taken back as shared.
            if (const auto released = locks.sign_in_lock.unlock(); !released) {
                return std::unexpected(instance_lock_failure(released.error()));
            }
            return std::unexpected(
                restore_shared_locks(instance, locks, WipeChoice::Wipe, windows_open_text, wait));
        }
        return {};
    });
}

SignOutRefusal abort_sign_out(Instance& instance, WipeChoice wipe, std::string_view text,
                              const WaitPolicy& wait) {
    return instance.with_locks([&](InstanceLocks& locks) {
        // Without an erase the instance lock never left its shared state, so it is neither
        // released nor taken again.
        if (wipe == WipeChoice::Wipe) {
            if (const auto released = locks.instance_lock.unlock(); !released) {
                return instance_lock_failure(released.error());
            }
        }
        if (const auto released = locks.sign_in_lock.unlock(); !released) {
            return instance_lock_failure(released.error());
        }
        return restore_shared_locks(instance, locks, wipe, text, wait);
    });
}

std::expected<void, std::error_code> write_sign_out_marker(const std::filesystem::path& marker,
                                                           const Choices& choices) {
    return platform::write_file_atomically(
        marker, write_choices(choices),
        platform::AtomicWriteOptions{.temporary = platform::TemporaryName::after_target(".staged")});
}

std::expected<void, SignOutRefusal> stage_sign_out(Instance* instance,
                                                   const std::optional<StorageLocations>& locations,
                                                   const Choices& choices, const WaitPolicy& wait) {
    if (instance == nullptr || !locations) {
        return std::unexpected(SignOutRefusal{std::string(no_local_storage_text)});
    }
    const WipeChoice wipe = choices.wipe ? WipeChoice::Wipe : WipeChoice::Keep;
    if (auto exclusive = sign_out_busy_refusal(*instance, wipe, wait); !exclusive) {
        return exclusive;
    }
    // Checked while the exclusive locks are held and before the marker exists, so a refusal only
    // has to put the locks back.
    if (auto checked = check_wipe_folders(*locations, wipe,
                                          choices.remove_agents ? AgentRemoval::Remove : AgentRemoval::Keep);
        !checked) {
        std::cerr << "zuvo: sign out refused: " << checked.error() << "\n";
        return std::unexpected(abort_sign_out(*instance, wipe, erase_through_link_text, wait));
    }
    if (auto written = write_sign_out_marker(instance->marker_path(), choices); !written) {
        std::cerr << "zuvo: could not write sign-out marker: " << platform::os_error_text(written.error())
                  << "\n";
        // Should a marker be present in spite of the failed write, `restore_shared_locks` finds it
        // and the refusal becomes a quit.
        return std::unexpected(abort_sign_out(*instance, wipe, marker_not_written_text, wait));
    }
    return {};
}

}  // namespace zuvo::app::startup
