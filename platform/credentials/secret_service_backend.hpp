#pragma once

#include <chrono>
#include <memory>

#include "platform/credentials/credential_backend.hpp"

namespace zuvo::platform {

// The name under which the application's items are kept in the Secret Service.
inline constexpr const char* secret_service_schema_name = "com.zuvo.app.desktop.Credential";

struct SecretServiceSettings {
    // The longest one call may take, a keyring prompt included: the person has time to unlock
    // it, and a service that never answers is given up on as unavailable.
    std::chrono::milliseconds call_limit{std::chrono::seconds(60)};
};

// The desktop session's Secret Service (through libsecret): one item per (service, user) in the
// default collection, carrying the attributes `service` and `user` and the secret as text. Items
// with those two attributes count whoever stored them, so an entry saved with another tool is
// read too. A locked collection is unlocked on demand (the keyring may prompt the person).
// Every call ends within the settings' limit, and `stop_calls` ends the ones in flight.
std::shared_ptr<CredentialBackend> make_secret_service_backend(SecretServiceSettings settings = {});

}  // namespace zuvo::platform
