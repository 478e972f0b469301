/*
 * Guards the identity entries that all tests of a session share. A test first asks for the skip
 * reason and then acquires a lease, which is an exclusive file lock held for as long as the lease
 * object lives. Processes on the same session bus arrive at the same lock file and so take turns.
 */
#include "testing/session_identity_entry.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/environment.hpp"
#include "testing/secret_service_session.hpp"

namespace zuvo::testing {
namespace {

constexpr auto lease_poll_interval = std::chrono::milliseconds(50);
constexpr auto longest_lease_wait = std::chrono::minutes(4);

}  // namespace

std::optional<std::string> session_identity_entry_skip_reason() {
    if (!platform::environment_variable("ZUVO_INSIDE_TEST_SESSION")) {
        // Under CI the test goes ahead, and acquire then refuses with an error, which turns the
        // missing session into a failure.
        if (platform::environment_variable("CI") == "true") {
            return std::nullopt;
        }
        return "These tests change the program's own identity entries: run them through "
               "scripts/with-test-services (or scripts/test), whose keyring is thrown away";
    }
    return secret_service_skip_reason();
}

std::expected<SessionIdentityEntryLease, std::string> SessionIdentityEntryLease::acquire() {
    if (!platform::environment_variable("ZUVO_INSIDE_TEST_SESSION")) {
        return std::unexpected(std::string("not inside the test session's keyring"));
    }
    const std::string session = platform::environment_variable("DBUS_SESSION_BUS_ADDRESS").value_or("");
    // Hashing the bus address gives a file name without slashes, and a different one for another
    // session.
    const auto path =
        std::filesystem::temp_directory_path() /
        ("zuvo-test-identity-entry-" + std::to_string(std::hash<std::string>{}(session)) + ".lock");
    const auto deadline = std::chrono::steady_clock::now() + longest_lease_wait;
    while (true) {
        auto lock = platform::try_lock_file(path, platform::LockMode::Exclusive);
        if (lock) {
            return SessionIdentityEntryLease(std::move(*lock));
        }
        // Only a lock held by someone else is worth waiting for; other errors are reported at
        // once.
        if (lock.error().kind != platform::LockErrorKind::Held) {
            return std::unexpected("could not open the lease " + path.string() + ": " +
                                   lock.error().error.message());
        }
        // The deadline is checked after an attempt, so the lock is tried at least once.
        if (std::chrono::steady_clock::now() > deadline) {
            return std::unexpected(std::string("another test held the identity entries too long"));
        }
        std::this_thread::sleep_for(lease_poll_interval);
    }
}

}  // namespace zuvo::testing
