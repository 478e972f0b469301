#pragma once

#include <span>

#include "core/crypto/random_source.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::platform {

// The kernel's random source as the cryptography draws from it: new keys, nonces and the
// auxiliary randomness of signatures.
class SystemRandomSource final : public crypto::RandomSource {
public:
    [[nodiscard]] bool fill(std::span<std::uint8_t> bytes) override {
        return fill_random_bytes(bytes).has_value();
    }
};

}  // namespace zuvo::platform
