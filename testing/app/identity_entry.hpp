#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/identity/identity_credential.hpp"
#include "testing/session_identity_entry.hpp"

namespace zuvo::testing {

// A test that drives the real program against the person's identity entries under their real
// names in the test session's keyring: it holds the session's lease on those names for its whole
// run and starts and ends with no entry saved.
class IdentityEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = zuvo::testing::session_identity_entry_skip_reason()) {
            GTEST_SKIP() << *reason;
        }
        auto lease = zuvo::testing::SessionIdentityEntryLease::acquire();
        ASSERT_TRUE(lease) << lease.error();
        m_lease.emplace(std::move(*lease));
        clear_identity_entries();
    }
    void TearDown() override {
        if (m_lease) {
            clear_identity_entries();
        }
    }

    static void clear_identity_entries() {
        for (const std::string& service : {app::identity::identity_credential_service(),
                                           app::identity::identity_credential_older_service()}) {
            (void)std::system(("secret-tool clear service '" + service + "' user human").c_str());
        }
    }

private:
    std::optional<zuvo::testing::SessionIdentityEntryLease> m_lease;
};

}  // namespace zuvo::testing
