#pragma once

#include <string>

namespace zuvo::testing {

// The keyring's own command-line client, talking to the same session as the code under test.

// The secret stored under the service and user; empty when there is none.
std::string secret_tool_lookup(const std::string& service, const std::string& user);

// Stores `printf_text` (printf escapes allowed) under the service and user, plus any further
// attributes ("name value ..."); answers whether the store succeeded.
bool secret_tool_store(const std::string& service, const std::string& user, const std::string& printf_text,
                       const std::string& extra_attributes = "");

}  // namespace zuvo::testing
