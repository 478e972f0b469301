#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/lock_file.hpp"

namespace zuvo::testing {

// Tests that run the real program meet its identity entries under their fixed names, in the
// keyring of the whole test session. They may only do so in the throwaway keyring that
// scripts/with-test-services starts (never in a person's own desktop session), and one at a
// time: a lease per D-Bus session serialises them across the test processes that ctest runs
// side by side.

// Why such a test cannot run here, or nothing when it can. Under CI (CI=true) a missing test
// session is a failure, not a skip.
std::optional<std::string> session_identity_entry_skip_reason();

class SessionIdentityEntryLease {
public:
    // Waits until no other test of the session holds the lease.
    static std::expected<SessionIdentityEntryLease, std::string> acquire();

private:
    explicit SessionIdentityEntryLease(platform::LockFile lock) : m_lock(std::move(lock)) {}

    platform::LockFile m_lock;
};

}  // namespace zuvo::testing
