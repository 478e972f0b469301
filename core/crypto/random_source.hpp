#pragma once

#include <cstdint>
#include <span>

namespace zuvo::crypto {

// Where secret keys, NIP-44 nonces and the auxiliary randomness of signatures come from. The
// platform layer supplies the operating system's generator; tests pass fixed bytes. `fill`
// answers false when the source could not fill the whole span.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    [[nodiscard]] virtual bool fill(std::span<std::uint8_t> bytes) = 0;
};

}  // namespace zuvo::crypto
