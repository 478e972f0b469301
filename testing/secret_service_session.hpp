#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zuvo::testing {

// Why tests against the desktop session's Secret Service cannot run here, or nothing when they
// can. Under CI (CI=true) they always run, so a missing keyring fails there instead of hiding.
std::optional<std::string> secret_service_skip_reason();

// A name no other test run uses, so tests sharing one keyring never see each other's items.
std::string unique_credential_service(const std::string& purpose);

// A test against the session's Secret Service, skipped where secret_service_skip_reason says so.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = secret_service_skip_reason()) {
            GTEST_SKIP() << *reason;
        }
    }
};

}  // namespace zuvo::testing
