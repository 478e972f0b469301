#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "core/crypto/hashing.hpp"

namespace zuvo::crypto {

// SHA-256 over bytes that arrive in pieces, so a file is hashed as it is written.
class Sha256Stream {
public:
    Sha256Stream();
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;
    ~Sha256Stream();

    void update(std::span<const std::byte> bytes);
    // The digest of everything fed so far; the stream is spent afterwards.
    Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

}  // namespace zuvo::crypto
