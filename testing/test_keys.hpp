#pragma once

#include <string_view>

#include "core/secret.hpp"
#include "core/text/hex.hpp"

namespace zuvo::testing {

// A secret key written as hexadecimal digits in a test.
inline SecretBytes secret_from_hex(std::string_view hex) {
    return SecretBytes(text::hex_decode(hex).value());
}

}  // namespace zuvo::testing
