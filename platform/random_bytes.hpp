#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>

#include "core/secret.hpp"

namespace zuvo::platform {

// Fills the buffer from the kernel's random source (getrandom), for keys, nonces and names.
// Waits only while the source is not yet seeded at boot.
std::expected<void, std::error_code> fill_random_bytes(std::span<std::uint8_t> buffer);

// A fresh secret of the given size from the same source.
std::expected<SecretBytes, std::error_code> random_secret(std::size_t size);

// A fresh version 4 UUID in the lowercase hyphenated form, for ids and nonces.
std::expected<std::string, std::error_code> random_uuid_version4();

// Random ASCII letters and digits, for temporary file names.
std::expected<std::string, std::error_code> random_letters_and_digits(std::size_t count);

}  // namespace zuvo::platform
