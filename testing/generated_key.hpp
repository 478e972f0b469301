#pragma once

#include <expected>
#include <string>

#include "core/secret.hpp"

namespace zuvo::testing {

// A key pair drawn from the system's random source, for peers that must not share a built-in key.
struct GeneratedKey {
    SecretBytes secret;
    std::string public_key;
};

std::expected<GeneratedKey, std::string> generate_key();
// The pair of a secret key kept from an earlier run.
std::expected<GeneratedKey, std::string> key_of_secret(SecretBytes secret);

}  // namespace zuvo::testing
