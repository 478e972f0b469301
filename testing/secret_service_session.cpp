/*
 * Decides whether keyring tests can run by trying a real read, and makes the service names that
 * keep their items apart.
 */
#include "testing/secret_service_session.hpp"

#include <unistd.h>

#include <random>

#include "platform/credentials/secret_service_backend.hpp"
#include "platform/environment.hpp"

namespace zuvo::testing {

std::optional<std::string> secret_service_skip_reason() {
    if (platform::environment_variable("CI") == "true") {
        return std::nullopt;
    }
    // Without a session bus libsecret would try to autolaunch one; that is not the test session.
    if (!platform::environment_variable("DBUS_SESSION_BUS_ADDRESS")) {
        return "No D-Bus session: run the tests through scripts/with-test-services (or scripts/test)";
    }
    // The name is fresh, so the read should find nothing. Only Unavailable leads to a skip; any
    // other failure lets the tests run and show it.
    const auto probe =
        platform::make_secret_service_backend()->read({unique_credential_service("probe"), "probe"});
    if (!probe && probe.error() == platform::CredentialFailure::Unavailable) {
        return "No Secret Service is reachable in this D-Bus session: run the tests through "
               "scripts/with-test-services (or scripts/test)";
    }
    return std::nullopt;
}

std::string unique_credential_service(const std::string& purpose) {
    std::random_device random;
    // The process id separates tests running side by side, and the random numbers separate calls
    // within one process and later runs that get the same id.
    return "zuvo-test." + purpose + "." + std::to_string(::getpid()) + "." + std::to_string(random()) +
           std::to_string(random());
}

}  // namespace zuvo::testing
