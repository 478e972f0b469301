#pragma once

#include <cstdint>
#include <span>

namespace zuvo::app::pairing {

// The square PNG logo at the centre of the pairing picture, compiled in from pairing_logo.png
// beside this header.
std::span<const std::uint8_t> pairing_logo_png();

}  // namespace zuvo::app::pairing
