#pragma once

#include <cstdlib>

namespace zuvo::crypto {

// A failure here means OpenSSL itself is broken (no SHA-256, HMAC or HKDF, or no memory for their
// contexts), which no caller can recover from, so it ends the process rather than hand out a wrong
// digest or key.
inline void require_openssl(bool succeeded) {
    if (!succeeded) {
        std::abort();
    }
}

}  // namespace zuvo::crypto
