#pragma once

#include <memory>

#include "platform/credentials/credential_backend.hpp"

namespace zuvo::platform {

// The name under which the application's items are kept in the Secret Service.
inline constexpr const char* secret_service_schema_name = "com.zuvo.app.desktop.Credential";

// The desktop session's Secret Service (through libsecret): one item per (service, user) in the
// default collection, carrying the attributes `service` and `user` and the secret as text. Items
// with those two attributes count whoever stored them, so an entry saved with another tool is
// read too. A locked collection is unlocked on demand (the keyring may prompt the person).
std::shared_ptr<CredentialBackend> make_secret_service_backend();

}  // namespace zuvo::platform
