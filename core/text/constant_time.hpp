#pragma once

#include <string_view>

#include <openssl/crypto.h>

namespace zuvo::text {

// Examines every byte, so the time taken says nothing about where two texts of one length
// differ: for comparing a secret with what a peer sent.
inline bool equals_in_constant_time(std::string_view left, std::string_view right) {
    return left.size() == right.size() && CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace zuvo::text
