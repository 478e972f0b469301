#pragma once

#include <expected>
#include <functional>
#include <string>

#include "app/startup/instance.hpp"

namespace zuvo::app::startup {

// Deletes the person's identity credential entry; the error is the credential store's message.
// Left empty in a build that keeps no identity credential.
using IdentityEntryRemover = std::function<std::expected<void, std::string>()>;

// When sign-outs were finished since this build last looked (by this or another build), the
// person's identity credential is deleted and the seen counter catches up with the finished
// count. The error is the text that ends start-up.
std::expected<void, std::string> reconcile_finished_sign_outs(
    Instance& instance, const IdentityEntryRemover& delete_identity_entry);

}  // namespace zuvo::app::startup
