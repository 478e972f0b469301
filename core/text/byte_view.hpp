#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zuvo::text {

// The bytes of a text, for the byte-wise hashes, ciphers and codecs.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zuvo::text
