#pragma once

#include <optional>
#include <string>

namespace zuvo::testing {

// Why tests against the desktop session's Secret Service cannot run here, or nothing when they
// can. Under CI (CI=true) they always run, so a missing keyring fails there instead of hiding.
std::optional<std::string> secret_service_skip_reason();

// A name no other test run uses, so tests sharing one keyring never see each other's items.
std::string unique_credential_service(const std::string& purpose);

}  // namespace zuvo::testing
